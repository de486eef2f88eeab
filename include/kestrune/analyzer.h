// Copyright kestrune authors.
//
// Analyzer: the abstract, immutable analysis pipeline.
//
//   kestrune::EnglishAnalyzer analyzer;
//   for (const kestrune::Token& t : analyzer.analyze("The quick brown fox"))
//   ... std::vector<std::string> terms = analyzer.analyze_terms("jumping
//   foxes");
//
// All text in and out is UTF-8. Input is taken as a view and never kept.
// Texts over 2147483647 bytes (beyond ICU's 32-bit indexes) make analyze()
// and normalize(), and everything built on them, throw std::length_error.
// Every operation is const; one analyzer may serve many threads at once as far
// as its concrete stages allow (EnglishAnalyzer's do).

#ifndef KESTRUNE_ANALYZER_H_
#define KESTRUNE_ANALYZER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/token.h"

namespace kestrune {

// A token as handed to a TokenSink: the same fields as Token, with the text
// as a view that is valid only during the call.
struct TokenView {
  std::string_view text;
  std::uint64_t start_offset = 0;
  std::uint64_t end_offset = 0;
  std::uint64_t position = 0;
  std::uint64_t position_increment = 1;
  bool keyword = false;
};

// Receives the tokens of one analysis, in order (Analyzer::analyze_into).
class TokenSink {
 public:
  virtual void add(const TokenView& token) = 0;

 protected:
  ~TokenSink() = default;
};

class Analyzer {
 public:
  virtual ~Analyzer() = default;

  // apply_char_filters -> create_tokens -> apply_token_filters ->
  // recompute_positions. Stage exceptions pass through; no partial result.
  std::vector<Token> analyze(std::string_view text) const;

  // The text of every token analyze() returns, in order: nothing is skipped
  // or merged (keywords, empty texts and repeats included).
  std::vector<std::string> analyze_terms(std::string_view text) const;

  // The first term, or nullopt when the text analyses to no token.
  std::optional<std::string> analyze_term(std::string_view text) const;

  // analyze_terms() joined with `separator` between consecutive terms.
  std::string analyze_to_string(std::string_view text,
                                std::string_view separator) const;

  // normalize_text(apply_char_filters(text)): no tokenizing, no filters.
  std::string normalize(std::string_view text) const;

  // Hands `sink` every token analyze() would return, in order, without
  // building the list: the way to consume a large text's tokens without
  // holding them all. Exceptions pass through; tokens already handed over
  // stay with the sink. The sink may itself analyse other texts, on this
  // thread too.
  void analyze_into(std::string_view text, TokenSink& sink) const;

  // The one rule for positions: a signed running value starts at -1, each
  // token adds its increment, and the stored position is the running value
  // clamped at 0 (the running value itself is never clamped below). Sums
  // beyond INT64_MAX saturate there, so caller-built increments of any size
  // give defined, non-decreasing positions.
  static void recompute_positions(std::vector<Token>& tokens);

  // Stages, in pipeline order. The base apply_char_filters returns an
  // unchanged copy.
  virtual std::string apply_char_filters(std::string_view text) const;
  virtual std::vector<Token> create_tokens(std::string_view text) const = 0;
  virtual void apply_token_filters(std::vector<Token>& tokens) const = 0;
  virtual std::string normalize_text(std::string_view text) const = 0;

 protected:
  // An analyzer may run its whole pipeline in one pass, handing each final
  // token to `sink` and returning true; analyze() and everything built on
  // it then use that pass, which must give exactly what the stages give.
  // The default returns false and the stages run.
  virtual bool stream_analysis(std::string_view text, TokenSink& sink) const;

  Analyzer() = default;
  Analyzer(const Analyzer&) = default;
  Analyzer& operator=(const Analyzer&) = default;
  Analyzer(Analyzer&&) = default;
  Analyzer& operator=(Analyzer&&) = default;
};

}  // namespace kestrune

#endif  // KESTRUNE_ANALYZER_H_
