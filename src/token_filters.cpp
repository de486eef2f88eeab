// Copyright kestrune authors.

#include "kestrune/token_filters.h"

#include <cstdint>

#include "kestrune/normalization.h"
#include "kestrune/porter_stemmer.h"
#include "unicode.h"

namespace kestrune {

void StopFilter::apply(std::vector<Token>& tokens) const {
  if (stop_words_.empty()) return;
  std::vector<Token> kept;
  kept.reserve(tokens.size());
  std::uint64_t pending = 0;
  std::int64_t running =
      -1;  // the position rule of Analyzer::recompute_positions
  for (Token& token : tokens) {
    if (stop_words_.contains(token.text)) {
      pending += token.position_increment;
      continue;
    }
    token.position_increment += pending;
    running += static_cast<std::int64_t>(token.position_increment);
    token.position = running < 0 ? 0 : static_cast<std::uint64_t>(running);
    pending = 0;
    kept.push_back(std::move(token));
  }
  tokens.swap(kept);
}

void PorterStemFilter::apply(std::vector<Token>& tokens) const {
  for (Token& token : tokens) {
    if (!token.keyword) token.text = detail::porter_stem(token.text);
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
