// Copyright kestrune authors.
//
// The Snowball stemmers of libstemmer, by language name ("english",
// "french", ...). A libstemmer stemmer keeps state between calls, so each
// thread has its own instance of each language it uses, created on first
// use and freed at thread exit. Built without libstemmer, no language
// exists.

#ifndef KESTRUNE_SRC_SNOWBALL_H_
#define KESTRUNE_SRC_SNOWBALL_H_

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::detail {

// libstemmer's algorithm names, sorted (no aliases such as "en").
std::vector<std::string> snowball_languages();
bool snowball_has_language(std::string_view language);

// The stem of a UTF-8 word into `out`. Throws std::runtime_error("failed to
// create Snowball stemmer") and std::bad_alloc.
void snowball_stem_into(const std::string& language, std::string_view word,
                        std::string& out);
std::string snowball_stem(const std::string& language, std::string_view word);

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_SNOWBALL_H_
