// Copyright kestrune authors.
//
// TokenFilter and the three filters the English analyzer runs. Each of the
// three is also a PipelineFilter: apply() runs it over a list, process()
// over one token of a Pipeline, with the same result.

#ifndef KESTRUNE_TOKEN_FILTERS_H_
#define KESTRUNE_TOKEN_FILTERS_H_

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kestrune/pipeline.h"
#include "kestrune/token.h"

namespace kestrune {

namespace detail {
class WordLookup;  // src/word_lookup.h
}  // namespace detail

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
class StopFilter final : public TokenFilter, public PipelineFilter {
 public:
  explicit StopFilter(std::unordered_set<std::string> stop_words = {});

  const std::unordered_set<std::string>& stop_words() const {
    return stop_words_;
  }
  // Exact byte equality with an entry of the set.
  bool is_stop_word(std::string_view text) const noexcept;
  // The set as the library's fused loops read it.
  const detail::WordLookup& lookup() const noexcept { return *lookup_; }
  void apply(std::vector<Token>& tokens) const override;
  bool process(TokenBuffer& token) const override;
  std::string name() const override { return "stop words"; }

 private:
  std::unordered_set<std::string> stop_words_;
  std::shared_ptr<const detail::WordLookup> lookup_;
};

// Replaces the text of every non-keyword token with its Porter stem.
class PorterStemFilter final : public TokenFilter, public PipelineFilter {
 public:
  void apply(std::vector<Token>& tokens) const override;
  bool process(TokenBuffer& token) const override;
  std::string name() const override { return "stemming"; }
};

// Folds the text of every token, keywords included, to ASCII.
// Throws std::runtime_error "failed to create ICU ASCII folding
// transliterator"; tokens before the failing one are already rewritten.
class AsciiFoldingFilter final : public TokenFilter, public PipelineFilter {
 public:
  void apply(std::vector<Token>& tokens) const override;
  bool process(TokenBuffer& token) const override;
  void normalize(std::string& text) const override;
  std::string name() const override { return "ASCII folding"; }
};

}  // namespace kestrune

#endif  // KESTRUNE_TOKEN_FILTERS_H_
