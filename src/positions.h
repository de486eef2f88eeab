// Copyright kestrune authors.
//
// The position rule's arithmetic, defined for every input: the running
// value starts at -1 and only grows, and additions saturate at INT64_MAX
// (increments are unsigned, so a caller's huge increment cannot wrap a
// position back to 0); increments added together saturate at UINT64_MAX.

#ifndef KESTRUNE_SRC_POSITIONS_H_
#define KESTRUNE_SRC_POSITIONS_H_

#include <cstdint>
#include <limits>

namespace kestrune::detail {

inline constexpr std::int64_t kMaxRunningPosition =
    std::numeric_limits<std::int64_t>::max();

// running >= -1. The room left is computed modulo 2^64, which is exact for
// every running value from -1 up.
inline std::int64_t advance_position(std::int64_t running,
                                     std::uint64_t increment) noexcept {
  const std::uint64_t room = static_cast<std::uint64_t>(kMaxRunningPosition) -
                             static_cast<std::uint64_t>(running);
  return increment >= room ? kMaxRunningPosition
                           : running + static_cast<std::int64_t>(increment);
}

inline std::uint64_t stored_position(std::int64_t running) noexcept {
  return running < 0 ? 0 : static_cast<std::uint64_t>(running);
}

inline std::uint64_t add_increments(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_POSITIONS_H_
