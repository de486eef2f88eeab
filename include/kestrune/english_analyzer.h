// Copyright kestrune authors.
//
// EnglishAnalyzer: the standard English pipeline.
//
//   kestrune::EnglishAnalyzer analyzer;  // all defaults
//   analyzer.analyze_terms("The quick brown fox's jumps");
//   // {"quick", "brown", "fox", "jump"} at positions 1, 2, 3, 4
//
//   kestrune::EnglishAnalyzerOptions options;
//   options.stemming = false;
//   options.ascii_folding = true;
//   kestrune::EnglishAnalyzer folding(options);
//   folding.analyze_terms("Café");  // {"cafe"}

#ifndef KESTRUNE_ENGLISH_ANALYZER_H_
#define KESTRUNE_ENGLISH_ANALYZER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kestrune/analyzer.h"
#include "kestrune/pipeline.h"
#include "kestrune/pipeline_filters.h"
#include "kestrune/token_filters.h"
#include "kestrune/tokenizer.h"

namespace kestrune {

namespace detail {
struct EnglishSteps;
}  // namespace detail

struct EnglishAnalyzerOptions {
  // NFKC-normalize token texts, word sets and normalize() output.
  bool unicode_normalization = true;
  // Lower-case token texts, word sets and normalize() output.
  bool lowercase = true;
  // Strip a trailing "'s" from token texts and word sets.
  bool english_possessive = true;
  bool stop_filter = true;
  bool stemming = true;
  // Fold token texts and normalize() output to ASCII (after stemming).
  bool ascii_folding = false;
  // Use default_stop_words() and ignore stop_words.
  bool use_default_stop_words = true;
  // Replaces (does not extend) the default list when use_default_stop_words
  // is false.
  std::unordered_set<std::string> stop_words;
  // Words whose tokens become keywords and are not stemmed.
  std::unordered_set<std::string> stem_exclusion_set;
};

// Tokenizes with StandardTokenizer (max 255 code units), then per token:
// NFKC, possessive, lower-case (as enabled); stop words out; stem-exclusion
// words marked as keywords; Porter stem of non-keywords; ASCII folding.
// These are the pipeline filters NormalizeFilter, StopFilter,
// KeywordMarkerFilter, PorterStemFilter and AsciiFoldingFilter: a Pipeline
// of filters() gives the same results.
//
// Stop words and exclusion entries are normalized like token texts (never
// stemmed or folded) once, at construction. Immutable afterwards and safe to
// share between threads. Construction throws only the NFKC errors of
// detail::normalize_english_token_utf8, for non-ASCII word-set entries.
class EnglishAnalyzer : public Analyzer {
 public:
  EnglishAnalyzer();
  explicit EnglishAnalyzer(EnglishAnalyzerOptions options);
  ~EnglishAnalyzer() override;

  // The 33 default English stop words, built once and shared process-wide.
  static const std::unordered_set<std::string>& default_stop_words();

  // The stages are final: analyze() and the calls built on it run them
  // fused in one pass over the text (stream_analysis), which gives exactly
  // their results, so they cannot be replaced one by one.
  std::string apply_char_filters(std::string_view text) const final;
  std::vector<Token> create_tokens(std::string_view text) const final;
  void apply_token_filters(std::vector<Token>& tokens) const final;
  // NFKC, lower-case, ASCII folding as enabled; no possessive, stop words,
  // keywords or stemming, and no tokenizing.
  std::string normalize_text(std::string_view text) const final;

  // Sets keyword on every token whose text is in the exclusion set.
  void mark_keywords(std::vector<Token>& tokens) const;

  // The filters this analyzer runs, in order, leaving out those its options
  // switch off (an empty stop or exclusion set included): for a Pipeline
  // with the default tokenizer options.
  Pipeline::Filters filters() const;

 protected:
  // Tokenizes and filters token by token, in one buffer per token, with the
  // stages' exact results.
  bool stream_analysis(std::string_view text, TokenSink& sink) const final;

 private:
  bool unicode_normalization_;
  bool lowercase_;
  bool english_possessive_;
  bool stemming_;
  bool ascii_folding_;
  StandardTokenizer tokenizer_;
  std::shared_ptr<const NormalizeFilter> normalize_filter_;
  std::shared_ptr<const StopFilter> stop_filter_;
  std::shared_ptr<const KeywordMarkerFilter> keyword_filter_;
  std::shared_ptr<const PorterStemFilter> stem_filter_;
  std::shared_ptr<const AsciiFoldingFilter> ascii_folding_filter_;
  // Which filters run, fixed at construction.
  bool normalizing_;
  bool stopping_;
  bool marking_;

  template <typename Out>
  void run_filters(TokenBuffer& token, Out& out) const;
  detail::EnglishSteps steps() const;
};

}  // namespace kestrune

#endif  // KESTRUNE_ENGLISH_ANALYZER_H_
