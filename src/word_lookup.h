// Copyright kestrune authors.
//
// A set of words for the filters' hot loops (stop words, keywords).

#ifndef KESTRUNE_SRC_WORD_LOOKUP_H_
#define KESTRUNE_SRC_WORD_LOOKUP_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrune::detail {

// An immutable set of words answering contains() for a view without building
// or hashing a string: the words sorted by length, then bytes, with the
// range of each length, so a lookup is one length check and a binary search
// among the words of that length.
class WordLookup {
 public:
  WordLookup() = default;
  explicit WordLookup(const std::unordered_set<std::string>& words);

  bool contains(std::string_view word) const noexcept;
  bool empty() const noexcept { return words_.empty(); }

  // contains() for a word of `size` bytes at `padded`, which has at least
  // kPadded readable bytes, zero after the word: words of up to kPadded
  // bytes are two 64-bit numbers, looked up in an open-addressed table.
  // Small sets (stop words) get a table where no two words share a slot, so
  // a lookup is one multiplication and one comparison.
  static constexpr std::size_t kPadded = 16;
  bool contains_padded(const char* padded, std::size_t size) const noexcept {
    if (size > kPadded) {
      return size <= longest_ && contains(std::string_view(padded, size));
    }
    std::uint64_t lo, hi;
    std::memcpy(&lo, padded, 8);
    std::memcpy(&hi, padded + 8, 8);
    std::size_t i = slot_of(lo, hi, size, multiplier_, shift_);
    if (collision_free_) {
      const Slot& s = slots_[i];
      return (s.size == size) & (s.lo == lo) & (s.hi == hi);
    }
    for (;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.size == size && s.lo == lo && s.hi == hi) return true;
      if (s.size == kEmptySlot) return false;
    }
  }

 private:
  static constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};
  struct Slot {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    std::uint64_t size = kEmptySlot;
  };

  // The top bits of a multiplicative hash; shift is 64 - log2(slots), at
  // most 63.
  static std::size_t slot_of(std::uint64_t lo, std::uint64_t hi,
                             std::size_t size, std::uint64_t multiplier,
                             unsigned shift) noexcept {
    const std::uint64_t key = lo ^ (hi * 0xC2B2AE3D27D4EB4Full) ^ size;
    return static_cast<std::size_t>((key * multiplier) >> shift);
  }
  // Fills slots_ for the short words, without collisions if `collision_free`
  // (returns false, leaving slots_ unspecified, when two words would share a
  // slot).
  bool fill_slots(std::size_t slots, std::uint64_t multiplier,
                  bool collision_free);
  void index_lengths(std::size_t longest);  // fills first_of_length_

  std::vector<std::string> words_;              // by length, then bytes
  std::size_t longest_ = 0;                     // the longest word's size
  std::vector<std::uint32_t> first_of_length_;  // size: longest + 2
  // Words of up to kPadded bytes; at least half the slots stay empty.
  std::vector<Slot> slots_ = std::vector<Slot>(2);
  std::size_t mask_ = 1;
  std::uint64_t multiplier_ = 0x9E3779B97F4A7C15ull;
  unsigned shift_ = 63;
  bool collision_free_ = false;
};

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_WORD_LOOKUP_H_
