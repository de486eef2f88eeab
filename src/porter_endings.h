// Copyright kestrune authors.
//
// What Porter's steps test: every ending a step looks for. A word ending in
// none of them passes every step unchanged, which a look at its last three
// bytes tells. Kept beside the steps (porter_stemmer.cpp, and the steps as
// written in porter_reference.cpp): a change to a step's endings changes
// this list.

#ifndef KESTRUNE_SRC_PORTER_ENDINGS_H_
#define KESTRUNE_SRC_PORTER_ENDINGS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrune::detail {

namespace porter_endings {

// Every ending a step of Porter's algorithm tests for: a word ending in none
// of them passes every step unchanged. ("s", "y", "e" and "ll" stand for the
// tests on the last letters alone.)
inline constexpr std::string_view kTested[] = {
    "s",     "eed",   "ed",      "ing",   "y",       "ational", "tional",
    "enci",  "anci",  "izer",    "bli",   "alli",    "entli",   "eli",
    "ousli", "ization", "ation", "ator",  "alism",   "iveness", "fulness",
    "ousness", "aliti", "iviti", "biliti", "logi",   "icate",   "ative",
    "alize", "iciti", "ical",    "ful",   "ness",    "al",      "ance",
    "ence",  "er",    "ic",      "able",  "ible",    "ant",     "ement",
    "ment",  "ent",   "ion",     "ou",    "ism",     "ate",     "iti",
    "ous",   "ive",   "ize",     "e",     "ll"};

// 1-26 for 'a' to 'z', 0 for any other byte: one load from a table of the
// 256 byte values.
constexpr std::array<std::uint8_t, 256> byte_indexes() {
  std::array<std::uint8_t, 256> out{};
  for (unsigned c = 'a'; c <= 'z'; ++c) {
    out[c] = static_cast<std::uint8_t>(c - 'a' + 1);
  }
  return out;
}
inline constexpr std::array<std::uint8_t, 256> kByteIndex = byte_indexes();
constexpr unsigned byte_index(char c) noexcept {
  return kByteIndex[static_cast<unsigned char>(c)];
}

// Entry [32 * last + second to last] (by byte_index): bit i set when a
// tested ending agrees with a word whose third to last byte has index i.
constexpr std::array<std::uint32_t, 32 * 32> tested_table() {
  std::array<std::uint32_t, 32 * 32> table{};
  for (const std::string_view ending : kTested) {
    const std::size_t n = ending.size();
    for (unsigned b = 0; b < 32; ++b) {
      if (n >= 2 && b != byte_index(ending[n - 2])) continue;
      for (unsigned c = 0; c < 32; ++c) {
        if (n >= 3 && c != byte_index(ending[n - 3])) continue;
        table[32 * byte_index(ending[n - 1]) + b] |= std::uint32_t{1} << c;
      }
    }
  }
  return table;
}

inline constexpr std::array<std::uint32_t, 32 * 32> kTestedTable =
    tested_table();

}  // namespace porter_endings

// True when Porter's algorithm returns the word of `size` >= 3 bytes at
// `word` unchanged because it ends in none of the endings its steps test
// (false says nothing).
inline bool porter_keeps(const char* word, std::size_t size) noexcept {
  using porter_endings::byte_index;
  const std::uint32_t thirds =
      porter_endings::kTestedTable[32 * byte_index(word[size - 1]) +
                                   byte_index(word[size - 2])];
  return ((thirds >> byte_index(word[size - 3])) & 1) == 0;
}

// Porter's steps on a word of `size` >= 3 bytes, in place, with no shortcut
// (porter_stem_in_place skips them for words porter_keeps judges kept).
// Returns the stem's length.
std::size_t porter_steps(char* word, std::size_t size) noexcept;

// The same for a word at `padded`, which has the word's size rounded up to
// 16 bytes readable and writable; the bytes after the stem are unspecified.
std::size_t porter_steps_padded(char* padded, std::size_t size) noexcept;

// The same steps as Porter wrote them, one test at a time over the bytes:
// what porter_steps is tested against, and what it runs for words too long
// for its masks.
std::size_t porter_steps_reference(char* word, std::size_t size) noexcept;

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_PORTER_ENDINGS_H_
