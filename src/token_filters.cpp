// Copyright kestrune authors.

#include "kestrune/token_filters.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "filter_tracks.h"
#include "kestrune/normalization.h"
#include "kestrune/porter_stemmer.h"
#include "normalize_in_place.h"
#include "positions.h"
#include "stem_memo.h"
#include "unicode.h"
#include "word_lookup.h"

namespace kestrune {

// The lookup is built from the member, since the parameter has already been moved from;
// stop_words_ must therefore be declared before lookup_.
StopFilter::StopFilter(std::unordered_set<std::string> stop_words)
    : stop_words_(std::move(stop_words)),
      lookup_(std::make_shared<const detail::WordLookup>(stop_words_)) {}

bool StopFilter::is_stop_word(std::string_view text) const noexcept {
  return lookup_->contains(text);
}

// Returns false for a stop word and leaves the increments alone; apply carries them over itself.
bool StopFilter::process(TokenBuffer& token) const {
  return !lookup_->contains_padded(token.data(), token.size());
}

// With no stop words the list is returned untouched, its positions not recomputed.
void StopFilter::apply(std::vector<Token>& tokens) const {
  if (stop_words_.empty()) return;
  std::vector<Token> kept;
  kept.reserve(tokens.size());
  std::uint64_t pending = 0;
  std::int64_t running = -1;  // the position rule of recompute_positions
  for (Token& token : tokens) {
    if (lookup_->contains(token.text)) {
      // A dropped token's increment passes to the next kept one, so the gap stays visible to
      // phrase matching. With increments 1, 1, 1 and the middle token dropped, the last gets 2.
      // What is pending after the last kept token is discarded.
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
    // Keyword tokens keep their text. Stemming works in place and returns the new length, to which
    // the string is then cut.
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

bool PorterStemFilter::process(TokenBuffer& token) const {
  detail::porter_stem_token(token);
  return true;
}

bool AsciiFoldingFilter::process(TokenBuffer& token) const {
  if (!token.ascii()) {
    // Folding goes through the token's scratch string, and set_text then stores the result.
    std::string& text = token.scratch();
    text.assign(token.text());
    text = detail::ascii_fold_utf8(text);
    token.set_text(text);
  }
  return true;
}

// Needs no ASCII test, as ASCII text comes out unchanged.
void AsciiFoldingFilter::normalize(std::string& text) const {
  text = detail::ascii_fold_utf8(text);
}

}  // namespace kestrune
