// Copyright kestrune authors.
//
// Porter stemming through a per-thread memo. Text repeats its words and a
// stem depends only on its word, so a direct-mapped table of short word ->
// stem answers many calls without stemming. A hit costs a fraction of a
// stem, whose time goes mostly to mispredicted branches; the table is sized
// for the second-level cache, where it answers far more of running text's
// stems than a first-level-sized one. To measure a change of size or hash,
// compare analyze_terms/prose of `make bench` before and after, and count
// hits over the prose corpus (bench/corpus.h loads it).
// No locks: each thread has its own table, allocated on its first stem.

#ifndef KESTRUNE_SRC_STEM_MEMO_H_
#define KESTRUNE_SRC_STEM_MEMO_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kestrune/porter_stemmer.h"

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

// 0-25 for 'a' to 'z', 26 for any other byte.
constexpr unsigned letter_index(char c) noexcept {
  const unsigned i = static_cast<unsigned char>(c) - unsigned{'a'};
  return i < 26 ? i : 26;
}

// Entry [27 * last + second to last]: bit i set when a tested ending agrees
// with a word whose third to last byte has letter index i.
constexpr std::array<std::uint32_t, 27 * 27> tested_table() {
  std::array<std::uint32_t, 27 * 27> table{};
  for (const std::string_view ending : kTested) {
    const std::size_t n = ending.size();
    for (unsigned b = 0; b < 27; ++b) {
      if (n >= 2 && b != letter_index(ending[n - 2])) continue;
      for (unsigned c = 0; c < 27; ++c) {
        if (n >= 3 && c != letter_index(ending[n - 3])) continue;
        table[27 * letter_index(ending[n - 1]) + b] |= std::uint32_t{1} << c;
      }
    }
  }
  return table;
}

inline constexpr std::array<std::uint32_t, 27 * 27> kTestedTable =
    tested_table();

}  // namespace porter_endings

// True when Porter's algorithm returns the word of `size` >= 3 bytes at
// `word` unchanged because it ends in none of the endings its steps test
// (false says nothing).
inline bool porter_keeps(const char* word, std::size_t size) noexcept {
  using porter_endings::letter_index;
  const std::uint32_t thirds =
      porter_endings::kTestedTable[27 * letter_index(word[size - 1]) +
                                   letter_index(word[size - 2])];
  return ((thirds >> letter_index(word[size - 3])) & 1) == 0;
}

class StemMemo {
 public:
  // Words of up to kMaxWord bytes are remembered; `padded` must have at
  // least kPadded readable and writable bytes, zero after the word.
  static constexpr std::size_t kMaxWord = 14;
  static constexpr std::size_t kPadded = 16;

  static StemMemo& for_this_thread();

  // Replaces the `size` bytes at `padded` with their Porter stem and returns
  // its length (porter_stem's result). The bytes after the stem are
  // unspecified. A hit is answered here, inline; a miss stems out of line.
  std::size_t stem(char* padded, std::size_t size) {
    if (size <= 2 || porter_keeps(padded, size)) return size;
    if (size > kMaxWord) return porter_stem_in_place(padded, size);
    std::uint64_t lo, hi;
    std::memcpy(&lo, padded, 8);
    std::memcpy(&hi, padded + 8, 8);
    const std::uint64_t h =
        (lo * 0x9E3779B97F4A7C15ull) ^ (hi * 0xC2B2AE3D27D4EB4Full);
    Entry& e = entries_[(h ^ (h >> 29)) & ((std::size_t{1} << kBits) - 1)];
    if (e.size == size && e.lo == lo && e.hi == hi) {
      std::memcpy(padded, e.stem, kMaxWord);
      return e.stem_size;
    }
    return stem_into(e, padded, size, lo, hi);
  }

 private:
  struct Entry {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    char stem[kMaxWord] = {};
    std::uint8_t size = 0;  // 0: empty (short words never enter)
    std::uint8_t stem_size = 0;
  };
  static constexpr int kBits = 13;  // 8192 entries of 32 bytes

  // Stems the word (`lo`, `hi` its padded bytes) and remembers it in `e`.
  static std::size_t stem_into(Entry& e, char* padded, std::size_t size,
                               std::uint64_t lo, std::uint64_t hi);

  Entry entries_[std::size_t{1} << kBits];
};

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_STEM_MEMO_H_
