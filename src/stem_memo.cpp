// Copyright kestrune authors.

#include "stem_memo.h"

#include <cstring>
#include <memory>

namespace kestrune::detail {

StemMemo& StemMemo::for_this_thread() {
  thread_local std::unique_ptr<StemMemo> memo;
  if (!memo) memo = std::make_unique<StemMemo>();
  return *memo;
}

std::size_t StemMemo::stem_into(Set& set, char* padded, std::size_t size,
                                std::uint64_t lo, std::uint64_t hi) {
  const std::size_t stem_size = porter_steps_padded(padded, size);
  if (mask_ + 1 < kGrownSets && ++stems_ == kGrowAfter) {
    // A long stream: start over in the larger table (`set` was in the old
    // one; the word is not remembered).
    sets_ = std::make_unique<Set[]>(kGrownSets);
    mask_ = kGrownSets - 1;
    return stem_size;
  }
  // The least recently used way goes.
  set.way[1] = set.way[0];
  Entry& e = set.way[0];
  e.lo = lo;
  e.hi = hi;
  e.size = static_cast<std::uint8_t>(size);
  e.stem_size = static_cast<std::uint8_t>(stem_size);
  std::memcpy(e.stem, padded, kMaxWord);
  return stem_size;
}

}  // namespace kestrune::detail
