// Copyright kestrune authors.

#include "stem_memo.h"

#include <cstring>
#include <memory>

#include "kestrune/porter_stemmer.h"

namespace kestrune::detail {

StemMemo& StemMemo::for_this_thread() {
  thread_local std::unique_ptr<StemMemo> memo;
  if (!memo) memo = std::make_unique<StemMemo>();
  return *memo;
}

std::size_t StemMemo::stem(char* padded, std::size_t size) {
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
  const std::size_t stem_size = porter_stem_in_place(padded, size);
  e.lo = lo;
  e.hi = hi;
  e.size = static_cast<std::uint8_t>(size);
  e.stem_size = static_cast<std::uint8_t>(stem_size);
  std::memcpy(e.stem, padded, kMaxWord);
  return stem_size;
}

}  // namespace kestrune::detail
