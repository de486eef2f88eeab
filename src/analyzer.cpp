// Copyright kestrune authors.

#include "kestrune/analyzer.h"

#include <cstdint>
#include <utility>

#include "positions.h"
#include "term_list_sink.h"
#include "token_stream.h"
#include "unicode.h"

namespace kestrune {
namespace {

// The tokens of the staged pipeline: char filters, tokens, token filters,
// positions.
std::vector<Token> run_stages(const Analyzer& analyzer,
                              std::string_view text) {
  const std::string filtered = analyzer.apply_char_filters(text);
  std::vector<Token> tokens = analyzer.create_tokens(filtered);
  analyzer.apply_token_filters(tokens);
  Analyzer::recompute_positions(tokens);
  return tokens;
}

class FirstTerm final : public TokenSink {
 public:
  void add(const TokenView& t) override {
    if (!term) term.emplace(t.text);
  }
  std::optional<std::string> term;
};

class JoinedTerms final : public TokenSink {
 public:
  explicit JoinedTerms(std::string_view separator) : separator_(separator) {}
  void add(const TokenView& t) override {
    if (!first_) out.append(separator_);
    first_ = false;
    out.append(t.text);
  }
  std::string out;

 private:
  std::string_view separator_;
  bool first_ = true;
};

// A first guess at the number of tokens, below what English text gives (a
// word and its separator take about six bytes), so that short texts need one
// allocation and long ones do not reserve more than they fill.
std::size_t expected_tokens(std::string_view text) {
  return text.size() / 8 + 4;
}

}  // namespace

// Every stage indexes text with ICU's signed 32-bit indexes, so longer texts
// are rejected before the char filters copy them.
std::vector<Token> Analyzer::analyze(std::string_view text) const {
  detail::check_text_length(text);
  detail::TokenListSink collector;
  collector.tokens.reserve(expected_tokens(text));
  if (stream_analysis(text, collector)) return std::move(collector.tokens);
  return run_stages(*this, text);
}

std::vector<std::string> Analyzer::analyze_terms(std::string_view text) const {
  detail::check_text_length(text);
  detail::TermListSink collector;
  collector.terms.reserve(expected_tokens(text));
  if (stream_analysis(text, collector)) return std::move(collector.terms);
  std::vector<Token> tokens = run_stages(*this, text);
  std::vector<std::string> terms;
  terms.reserve(tokens.size());
  for (Token& token : tokens) terms.push_back(std::move(token.text));
  return terms;
}

std::optional<std::string> Analyzer::analyze_term(std::string_view text) const {
  detail::check_text_length(text);
  FirstTerm first;
  if (stream_analysis(text, first)) return std::move(first.term);
  std::vector<Token> tokens = run_stages(*this, text);
  if (tokens.empty()) return std::nullopt;
  return std::move(tokens.front().text);
}

std::string Analyzer::analyze_to_string(std::string_view text,
                                        std::string_view separator) const {
  JoinedTerms joined(separator);
  analyze_into(text, joined);
  return std::move(joined.out);
}

void Analyzer::analyze_into(std::string_view text, TokenSink& sink) const {
  detail::check_text_length(text);
  if (stream_analysis(text, sink)) return;
  for (const Token& token : run_stages(*this, text)) {
    sink.add(TokenView{token.text, token.start_offset, token.end_offset,
                       token.position, token.position_increment,
                       token.keyword});
  }
}

std::string Analyzer::normalize(std::string_view text) const {
  detail::check_text_length(text);
  return normalize_text(apply_char_filters(text));
}

void Analyzer::recompute_positions(std::vector<Token>& tokens) {
  std::int64_t running = -1;
  for (Token& token : tokens) {
    running = detail::advance_position(running, token.position_increment);
    token.position = detail::stored_position(running);
  }
}

std::string Analyzer::apply_char_filters(std::string_view text) const {
  return std::string(text);
}

bool Analyzer::stream_analysis(std::string_view, TokenSink&) const {
  return false;
}

}  // namespace kestrune
