// Copyright kestrune authors.

#include "kestrune/analyzer.h"

#include <cstdint>
#include <utility>

#include "join.h"
#include "unicode.h"

namespace kestrune {

// Every stage indexes text with ICU's signed 32-bit indexes, so longer texts
// are rejected before the char filters copy them.
std::vector<Token> Analyzer::analyze(std::string_view text) const {
  detail::check_text_length(text);
  const std::string filtered = apply_char_filters(text);
  std::vector<Token> tokens = create_tokens(filtered);
  apply_token_filters(tokens);
  recompute_positions(tokens);
  return tokens;
}

std::vector<std::string> Analyzer::analyze_terms(std::string_view text) const {
  std::vector<Token> tokens = analyze(text);
  std::vector<std::string> terms;
  terms.reserve(tokens.size());
  for (Token& token : tokens) terms.push_back(std::move(token.text));
  return terms;
}

std::optional<std::string> Analyzer::analyze_term(std::string_view text) const {
  std::vector<Token> tokens = analyze(text);
  if (tokens.empty()) return std::nullopt;
  return std::move(tokens.front().text);
}

std::string Analyzer::analyze_to_string(std::string_view text,
                                        std::string_view separator) const {
  return detail::join(analyze_terms(text), separator);
}

std::string Analyzer::normalize(std::string_view text) const {
  detail::check_text_length(text);
  return normalize_text(apply_char_filters(text));
}

void Analyzer::recompute_positions(std::vector<Token>& tokens) {
  std::int64_t running = -1;
  for (Token& token : tokens) {
    running += static_cast<std::int64_t>(token.position_increment);
    token.position = running < 0 ? 0 : static_cast<std::uint64_t>(running);
  }
}

std::string Analyzer::apply_char_filters(std::string_view text) const {
  return std::string(text);
}

}  // namespace kestrune
