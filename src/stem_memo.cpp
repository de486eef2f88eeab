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

std::size_t StemMemo::stem_into(Entry& e, char* padded, std::size_t size,
                                std::uint64_t lo, std::uint64_t hi) {
  const std::size_t stem_size = porter_steps(padded, size);
  if (mask_ + 1 < kGrownEntries && ++stems_ == kGrowAfter) {
    // A long stream: start over in the larger table (`e` was in the old
    // one; the word is not remembered).
    entries_ = std::make_unique<Entry[]>(kGrownEntries);
    mask_ = kGrownEntries - 1;
    return stem_size;
  }
  e.lo = lo;
  e.hi = hi;
  e.size = static_cast<std::uint8_t>(size);
  e.stem_size = static_cast<std::uint8_t>(stem_size);
  std::memcpy(e.stem, padded, kMaxWord);
  return stem_size;
}

}  // namespace kestrune::detail
