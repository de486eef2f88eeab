// Copyright kestrune authors.
//
// Porter stemming through a per-thread memo. Text repeats its words and a
// stem depends only on its word, so a two-way set-associative table of
// short word -> stem answers most calls without stemming. A hit costs a
// fraction of a stem, whose time goes mostly to mispredicted branches. The
// table starts at the second-level cache's size, so that a thread analysing
// a few texts pays little for it, and grows once, to a size the last-level
// cache holds, when the thread has stemmed enough words to be a long
// stream: running text has far more distinct words than the small table
// keeps. To measure a change of size or hash, compare analyze_terms/prose
// of `make bench` before and after, and count hits over the prose corpus
// (bench/corpus.h loads it). No locks: each thread has its own table,
// allocated on its first stem.

#ifndef KESTRUNE_SRC_STEM_MEMO_H_
#define KESTRUNE_SRC_STEM_MEMO_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "porter_endings.h"

namespace kestrune::detail {

class StemMemo {
 public:
  // Words of up to kMaxWord bytes are remembered; `padded` must have at
  // least kPadded readable and writable bytes, zero after the word, and a
  // longer word its size rounded up to 16.
  static constexpr std::size_t kMaxWord = 14;
  static constexpr std::size_t kPadded = 16;

  static StemMemo& for_this_thread();

  // Replaces the `size` bytes at `padded` with their Porter stem and returns
  // its length (porter_stem's result). The bytes after the stem are
  // unspecified. A hit is answered here, inline; a miss stems out of line.
  // Words Porter keeps as they are take no slot.
  std::size_t stem(char* padded, std::size_t size) {
    if (size <= 2 || porter_keeps(padded, size)) return size;
    if (size > kMaxWord) return porter_steps_padded(padded, size);
    std::uint64_t lo, hi;
    std::memcpy(&lo, padded, 8);
    std::memcpy(&hi, padded + 8, 8);
    const std::uint64_t h =
        (lo * 0x9E3779B97F4A7C15ull) ^ (hi * 0xC2B2AE3D27D4EB4Full);
    Set& set = sets_[(h ^ (h >> 29)) & mask_];
    Entry& first = set.way[0];
    if (first.holds(lo, hi, size)) {
      std::memcpy(padded, first.stem, kMaxWord);
      return first.stem_size;
    }
    Entry& second = set.way[1];
    if (second.holds(lo, hi, size)) {
      std::memcpy(padded, second.stem, kMaxWord);
      std::swap(first, second);  // the set is kept in order of last use
      return first.stem_size;
    }
    return stem_into(set, padded, size, lo, hi);
  }

 private:
  struct Entry {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    char stem[kMaxWord] = {};
    std::uint8_t size = 0;  // 0: empty (short words never enter)
    std::uint8_t stem_size = 0;

    bool holds(std::uint64_t l, std::uint64_t h, std::size_t n) const {
      return size == n && lo == l && hi == h;
    }
  };
  // Two ways a set, in one cache line: two words whose hashes collide both
  // stay. On running text a direct-mapped table of the same size misses
  // nearly twice as often.
  struct alignas(64) Set {
    Entry way[2];
  };
  // Entries of 32 bytes: 8,192 at first, 65,536 after kGrowAfter stems.
  static constexpr std::size_t kFirstSets = std::size_t{1} << 12;
  static constexpr std::size_t kGrownSets = std::size_t{1} << 15;
  static constexpr std::size_t kGrowAfter = std::size_t{1} << 16;

  // Stems the word (`lo`, `hi` its padded bytes) and remembers it in the
  // first way of `set`, the other way keeping the word that was there.
  std::size_t stem_into(Set& set, char* padded, std::size_t size,
                        std::uint64_t lo, std::uint64_t hi);

  std::unique_ptr<Set[]> sets_ = std::make_unique<Set[]>(kFirstSets);
  std::size_t mask_ = kFirstSets - 1;
  std::size_t stems_ = 0;  // misses while the table has its first size
};

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_STEM_MEMO_H_
