// Copyright kestrune authors.

#include "snowball.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#ifdef KESTRUNE_HAVE_LIBSTEMMER
#include <libstemmer.h>
#endif

namespace kestrune::detail {

#ifdef KESTRUNE_HAVE_LIBSTEMMER
namespace {

// Stems words with libstemmer when it is compiled in; otherwise the language list is empty and
// stemming throws. Stemming fetches the calling thread's cached stemmer, runs it on the word and
// copies the result out. The language check searches the sorted list and creates no stemmer.
struct StemmerDelete {
  void operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }
};
using StemmerPtr = std::unique_ptr<sb_stemmer, StemmerDelete>;

// This thread's stemmer for `language`; few languages are used at once, so
// a list searched from the front does.
sb_stemmer& thread_stemmer(const std::string& language) {
  thread_local std::vector<std::pair<std::string, StemmerPtr>> stemmers;
  for (auto& [name, stemmer] : stemmers) {
    if (name == language) return *stemmer;
  }
  // libstemmer returns null for a name or encoding it does not know. Throwing before the insertion
  // keeps null out of the list, whose entries are dereferenced unchecked.
  StemmerPtr stemmer(sb_stemmer_new(language.c_str(), "UTF_8"));
  if (stemmer == nullptr) {
    throw std::runtime_error("failed to create Snowball stemmer");
  }
  stemmers.emplace_back(language, std::move(stemmer));
  return *stemmers.back().second;
}

}  // namespace

std::vector<std::string> snowball_languages() {
  std::vector<std::string> out;
  for (const char** name = sb_stemmer_list(); *name != nullptr; ++name) {
    out.emplace_back(*name);
  }
  // snowball_has_language does a binary search, which needs this order.
  std::sort(out.begin(), out.end());
  return out;
}

void snowball_stem_into(const std::string& language, std::string_view word,
                        std::string& out) {
  // libstemmer takes the length as an int, so a larger size would be cut by the cast below.
  if (word.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("text too long");
  }
  sb_stemmer& stemmer = thread_stemmer(language);
  const sb_symbol* stem = sb_stemmer_stem(
      &stemmer, reinterpret_cast<const sb_symbol*>(word.data()),
      static_cast<int>(word.size()));
  if (stem == nullptr) throw std::bad_alloc();
  // The stem lies in the stemmer's own buffer, which its next call overwrites, so it is copied.
  // The length is that of the latest stem.
  out.assign(reinterpret_cast<const char*>(stem),
             static_cast<std::size_t>(sb_stemmer_length(&stemmer)));
}

#else

std::vector<std::string> snowball_languages() { return {}; }

void snowball_stem_into(const std::string&, std::string_view,
                        std::string&) {
  throw std::runtime_error("failed to create Snowball stemmer");
}

#endif

bool snowball_has_language(std::string_view language) {
  const std::vector<std::string> languages = snowball_languages();
  return std::binary_search(languages.begin(), languages.end(), language);
}

std::string snowball_stem(const std::string& language, std::string_view word) {
  std::string out;
  snowball_stem_into(language, word, out);
  return out;
}

}  // namespace kestrune::detail
