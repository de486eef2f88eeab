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
namespace {

std::uint64_t load_big_endian(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

}  // namespace

WordLookup::Short WordLookup::load_short(const char* padded) noexcept {
  // hi holds the first eight bytes, so (hi, lo) orders like the bytes.
  return Short{load_big_endian(padded + 8), load_big_endian(padded)};
}

WordLookup::WordLookup(const std::unordered_set<std::string>& words)
    : words_(words.begin(), words.end()) {
  std::sort(words_.begin(), words_.end(),
            [](const std::string& a, const std::string& b) {
              return a.size() != b.size() ? a.size() < b.size() : a < b;
            });
  const std::size_t longest = words_.empty() ? 0 : words_.back().size();
  for (const std::string& w : words_) {
    if (w.size() > kPadded) break;
    char padded[kPadded] = {};
    std::memcpy(padded, w.data(), w.size());
    short_.push_back(load_short(padded));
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

bool WordLookup::contains_padded(const char* padded,
                                 std::size_t size) const noexcept {
  if (size > kPadded) return contains(std::string_view(padded, size));
  if (size + 1 >= first_of_length_.size()) return false;
  const Short key = load_short(padded);
  std::size_t lo = first_of_length_[size];
  std::size_t hi = first_of_length_[size + 1];
  // Big-endian numbers order as the bytes do, so the words of one length
  // are sorted by (hi, lo) too.
  while (hi - lo > 4) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const Short& w = short_[mid];
    if (w.hi == key.hi && w.lo == key.lo) return true;
    if (w.hi < key.hi || (w.hi == key.hi && w.lo < key.lo)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (; lo < hi; ++lo) {
    if (short_[lo].hi == key.hi && short_[lo].lo == key.lo) return true;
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
