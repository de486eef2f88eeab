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

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "porter_endings.h"

namespace kestrune::detail {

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
  // Words Porter keeps as they are take no slot.
  std::size_t stem(char* padded, std::size_t size) {
    if (size <= 2 || porter_keeps(padded, size)) return size;
    if (size > kMaxWord) return porter_steps(padded, size);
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
