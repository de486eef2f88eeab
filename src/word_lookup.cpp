// Copyright kestrune authors.

#include "word_lookup.h"

#include <algorithm>
#include <bit>

namespace kestrune::detail {

// Keeps one sorted word list and builds two indexes over it. The constructor sorts by length, then
// bytes, and both builders rely on that order: fill_slots() hashes the words of up to kPadded
// bytes into the table contains_padded() probes, and index_lengths() records where each length
// starts. contains() uses those starts to binary-search the words of one length, whatever that
// length is.
WordLookup::WordLookup(const std::unordered_set<std::string>& words)
    : words_(words.begin(), words.end()) {
  std::sort(words_.begin(), words_.end(),
            [](const std::string& a, const std::string& b) {
              return a.size() != b.size() ? a.size() < b.size() : a < b;
            });
  const std::size_t longest = words_.empty() ? 0 : words_.back().size();
  longest_ = longest;
  std::size_t slots = 2;
  while (slots < 2 * words_.size()) slots *= 2;
  // Small sets: look for a multiplier and a size (up to 8 times the probing
  // table's, so a stop list's table stays in the first-level cache) that put
  // every word in a slot of its own.
  if (words_.size() <= 64) {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // Three words start with 8 slots, so sizes 8, 16, 32 and 64 are tried, with 32 multipliers
    // each.
    for (std::size_t size = slots; size <= 8 * slots; size *= 2) {
      for (int attempt = 0; attempt < 32; ++attempt) {
        // splitmix64; odd multipliers only
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        if (fill_slots(size, (z ^ (z >> 31)) | 1, true)) {
          index_lengths(longest);
          return;
        }
      }
    }
  }
  fill_slots(slots, 0x9E3779B97F4A7C15ull, false);
  index_lengths(longest);
}

bool WordLookup::fill_slots(std::size_t slots, std::uint64_t multiplier,
                            bool collision_free) {
  slots_.assign(slots, Slot{});
  mask_ = slots - 1;
  multiplier_ = multiplier;
  // With 8 slots the shift is 61, which leaves the product's top three bits, a slot from 0 to 7.
  shift_ = static_cast<unsigned>(64 - std::countr_zero(slots));
  collision_free_ = collision_free;
  for (const std::string& w : words_) {
    // Words are sorted by length, so every later one is too long as well.
    if (w.size() > kPadded) break;
    char padded[kPadded] = {};
    std::memcpy(padded, w.data(), w.size());
    Slot slot;
    std::memcpy(&slot.lo, padded, 8);
    std::memcpy(&slot.hi, padded + 8, 8);
    slot.size = w.size();
    std::size_t i = slot_of(slot.lo, slot.hi, w.size(), multiplier_, shift_);
    // A half-filled table may stay behind here; the next call's assign() clears it.
    if (collision_free && slots_[i].size != kEmptySlot) return false;
    while (slots_[i].size != kEmptySlot) i = (i + 1) & mask_;
    slots_[i] = slot;
  }
  return true;
}

void WordLookup::index_lengths(std::size_t longest) {
  first_of_length_.assign(longest + 2, 0);
  std::size_t i = 0;
  // For "a", "of", "to" this gives 0, 0, 1, 3: words of length 2 occupy [1, 3). The extra last
  // entry closes the range of the longest length.
  for (std::size_t len = 0; len <= longest + 1; ++len) {
    while (i < words_.size() && words_[i].size() < len) ++i;
    first_of_length_[len] = static_cast<std::uint32_t>(i);
  }
}

bool WordLookup::contains(std::string_view word) const noexcept {
  const std::size_t len = word.size();
  // Also covers a default-constructed set, whose index is empty.
  if (len + 1 >= first_of_length_.size()) return false;
  std::size_t lo = first_of_length_[len];
  std::size_t hi = first_of_length_[len + 1];
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c =
        len == 0 ? 0 : std::memcmp(words_[mid].data(), word.data(), len);
    if (c == 0) return true;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return false;
}

}  // namespace kestrune::detail
