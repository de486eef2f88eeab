// Copyright kestrune authors.

#include "kestrune/token_filters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kestrune/normalization.h"
#include "kestrune/porter_stemmer.h"
#include "positions.h"
#include "unicode.h"

namespace kestrune {

namespace detail {

WordLookup::WordLookup(const std::unordered_set<std::string>& words)
    : words_(words.begin(), words.end()) {
  std::sort(words_.begin(), words_.end(),
            [](const std::string& a, const std::string& b) {
              return a.size() != b.size() ? a.size() < b.size() : a < b;
            });
  const std::size_t longest = words_.empty() ? 0 : words_.back().size();
  std::size_t slots = 1;
  while (slots < 2 * words_.size()) slots *= 2;
  slots_.assign(slots, Slot{});
  mask_ = slots - 1;
  for (const std::string& w : words_) {
    if (w.size() > kPadded) break;
    char padded[kPadded] = {};
    std::memcpy(padded, w.data(), w.size());
    Slot slot;
    std::memcpy(&slot.lo, padded, 8);
    std::memcpy(&slot.hi, padded + 8, 8);
    slot.size = w.size();
    std::size_t i = slot_of(slot.lo, slot.hi, w.size());
    while (slots_[i].size != kEmptySlot) i = (i + 1) & mask_;
    slots_[i] = slot;
  }
  first_of_length_.assign(longest + 2, 0);
  std::size_t i = 0;
  for (std::size_t len = 0; len <= longest + 1; ++len) {
    while (i < words_.size() && words_[i].size() < len) ++i;
    first_of_length_[len] = static_cast<std::uint32_t>(i);
  }
}

bool WordLookup::contains(std::string_view word) const noexcept {
  const std::size_t len = word.size();
  if (len + 1 >= first_of_length_.size()) return false;
  std::size_t lo = first_of_length_[len];
  std::size_t hi = first_of_length_[len + 1];
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = len == 0 ? 0 : std::memcmp(words_[mid].data(), word.data(), len);
    if (c == 0) return true;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return false;
}

}  // namespace detail

void StopFilter::apply(std::vector<Token>& tokens) const {
  if (stop_words_.empty()) return;
  std::vector<Token> kept;
  kept.reserve(tokens.size());
  std::uint64_t pending = 0;
  std::int64_t running = -1;  // the position rule of recompute_positions
  for (Token& token : tokens) {
    if (lookup_.contains(token.text)) {
      pending = detail::add_increments(pending, token.position_increment);
      continue;
    }
    token.position_increment =
        detail::add_increments(token.position_increment, pending);
    running = detail::advance_position(running, token.position_increment);
    token.position = detail::stored_position(running);
    pending = 0;
    kept.push_back(std::move(token));
  }
  tokens.swap(kept);
}

void PorterStemFilter::apply(std::vector<Token>& tokens) const {
  for (Token& token : tokens) {
    if (!token.keyword) {
      token.text.resize(
          detail::porter_stem_in_place(token.text.data(), token.text.size()));
    }
  }
}

void AsciiFoldingFilter::apply(std::vector<Token>& tokens) const {
  for (Token& token : tokens) {
    // ASCII folds to itself; skip the copy.
    if (!detail::is_ascii(token.text)) {
      token.text = detail::ascii_fold_utf8(token.text);
    }
  }
}

}  // namespace kestrune
