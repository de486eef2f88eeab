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
  // unspecified.
  std::size_t stem(char* padded, std::size_t size);

 private:
  struct Entry {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    char stem[kMaxWord] = {};
    std::uint8_t size = 0;  // 0: empty (short words never enter)
    std::uint8_t stem_size = 0;
  };
  static constexpr int kBits = 13;  // 8192 entries of 32 bytes

  Entry entries_[std::size_t{1} << kBits];
};

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_STEM_MEMO_H_
