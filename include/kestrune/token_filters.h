// Copyright kestrune authors.
//
// TokenFilter and the three filters the English analyzer runs.

#ifndef KESTRUNE_TOKEN_FILTERS_H_
#define KESTRUNE_TOKEN_FILTERS_H_

#include <string>
#include <unordered_set>
#include <vector>

#include "kestrune/token.h"

namespace kestrune {

// Rewrites, removes or marks the tokens of a list in place. Filters are
// immutable; one may serve many threads, each with its own list.
class TokenFilter {
 public:
  virtual ~TokenFilter() = default;
  virtual void apply(std::vector<Token>& tokens) const = 0;

 protected:
  TokenFilter() = default;
  TokenFilter(const TokenFilter&) = default;
  TokenFilter& operator=(const TokenFilter&) = default;
  TokenFilter(TokenFilter&&) = default;
  TokenFilter& operator=(TokenFilter&&) = default;
};

// Removes tokens whose text is in the set (exact bytes: no case folding; the
// caller normalizes the set). A removed token's increment carries over to the
// next kept token, so gaps stay visible in positions; trailing stop words
// leave no trace. An empty set leaves the list exactly as it was. The result
// is built aside and swapped in, so a failure leaves the list unchanged.
class StopFilter final : public TokenFilter {
 public:
  explicit StopFilter(std::unordered_set<std::string> stop_words = {})
      : stop_words_(std::move(stop_words)) {}

  const std::unordered_set<std::string>& stop_words() const {
    return stop_words_;
  }
  void apply(std::vector<Token>& tokens) const override;

 private:
  std::unordered_set<std::string> stop_words_;
};

// Replaces the text of every non-keyword token with its Porter stem.
class PorterStemFilter final : public TokenFilter {
 public:
  void apply(std::vector<Token>& tokens) const override;
};

// Folds the text of every token, keywords included, to ASCII.
// Throws std::runtime_error "failed to create ICU ASCII folding
// transliterator"; tokens before the failing one are already rewritten.
class AsciiFoldingFilter final : public TokenFilter {
 public:
  void apply(std::vector<Token>& tokens) const override;
};

}  // namespace kestrune

#endif  // KESTRUNE_TOKEN_FILTERS_H_
