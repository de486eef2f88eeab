// Copyright kestrune authors.
//
// The Porter (1980) suffix-stripping stemmer.

#ifndef KESTRUNE_PORTER_STEMMER_H_
#define KESTRUNE_PORTER_STEMMER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune::detail {

// Stems one lower-case English word: "running" -> "run",
// "generalization" -> "gener". Works on bytes: only lower-case ASCII letters
// match suffixes, every other byte is a consonant. Words of 1 or 2 bytes come
// back unchanged. This is the classic reference variant of the algorithm
// ("bli" -> "ble" in step 2, and "logi" -> "log"), not Porter2.
//
// A double consonant is undoubled after "ed"/"ing" only when it is ASCII, so
// well-formed UTF-8 in gives well-formed UTF-8 out. Pure function; never
// throws except std::bad_alloc.
std::string porter_stem(std::string_view word);

// The same stem, computed in place: the stem is never longer than the word,
// so it is written over the word's first bytes and its length returned.
std::size_t porter_stem_in_place(char* word, std::size_t size) noexcept;

}  // namespace kestrune::detail

#endif  // KESTRUNE_PORTER_STEMMER_H_
