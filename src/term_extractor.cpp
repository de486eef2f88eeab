// Copyright kestrune authors.

#include "kestrune/term_extractor.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <stdexcept>

#include "join.h"
#include "unicode.h"

namespace kestrune {
namespace {

// Calls f on every code point of a UTF-8 term; ill-formed sequences arrive
// as U+FFFD, as ICU's converters would produce. f returns false to stop.
template <typename F>
void for_each_code_point(std::string_view term, F&& f) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(term.data());
  const auto length = static_cast<std::int32_t>(term.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, length, c);
    if (!f(c)) return;
  }
}

std::uint64_t code_point_count(std::string_view term) {
  if (detail::is_ascii(term)) return term.size();
  std::uint64_t n = 0;
  for_each_code_point(term, [&n](UChar32) {
    ++n;
    return true;
  });
  return n;
}

bool all_ascii_letters(std::string_view term) {
  for (const char c : term) {
    const auto upper = static_cast<unsigned char>(c) & ~0x20u;
    if (upper < 'A' || upper > 'Z') return false;
  }
  return true;
}

// ASCII terms (most of them) are tested without ICU: among ASCII code
// points the decimal digits are 0-9 and the letters A-Z and a-z.
bool all_decimal_digits(std::string_view term) {
  if (detail::is_ascii(term)) {
    for (const char c : term) {
      if (static_cast<unsigned char>(c) - unsigned{'0'} >= 10u) return false;
    }
    return true;
  }
  bool all = true;
  for_each_code_point(term, [&all](UChar32 c) {
    all = u_isdigit(c) != 0;
    return all;
  });
  return all;
}

bool all_letters(std::string_view term) {
  if (detail::is_ascii(term)) return all_ascii_letters(term);
  bool all = true;
  for_each_code_point(term, [&all](UChar32 c) {
    all = u_isalpha(c) != 0;
    return all;
  });
  return all;
}

// Collects the kept terms of an analysis as the analyzer hands them over,
// with no vector of tokens in between.
class KeptTermSink final : public TokenSink {
 public:
  KeptTermSink(const TermExtractor& extractor, bool first_only)
      : extractor_(extractor), first_only_(first_only) {}

  void add(const TokenView& token) override {
    if (first_only_ && !terms.empty()) return;
    if (extractor_.keep_term(token.text)) terms.emplace_back(token.text);
  }

  std::vector<std::string> terms;

 private:
  const TermExtractor& extractor_;
  bool first_only_;
};

}  // namespace

TermExtractor::TermExtractor(const Analyzer& analyzer,
                             TermExtractionOptions options)
    : analyzer_(&analyzer), options_(options) {
  if (options_.min_term_length == 0) {
    throw std::invalid_argument(
        "term extractor min_term_length must be greater than zero");
  }
}

bool TermExtractor::keep_term(std::string_view term) const {
  detail::check_text_length(term);
  if (code_point_count(term) < options_.min_term_length) return false;
  if (!options_.keep_numeric_terms && all_decimal_digits(term)) return false;
  switch (options_.character_policy) {
    case TermCharacterPolicy::ANY:
      return true;
    case TermCharacterPolicy::ALPHABETIC:
      return all_letters(term);
    case TermCharacterPolicy::ASCII_ALPHABETIC:
      return all_ascii_letters(term);
  }
  return true;  // values outside the enumeration apply no character test
}

std::vector<std::string> TermExtractor::extract(
    const std::vector<Token>& tokens) const {
  std::vector<std::string> terms;
  terms.reserve(tokens.size());
  for (const Token& token : tokens) {
    if (keep_term(token.text)) terms.push_back(token.text);
  }
  return terms;
}

std::vector<std::string> TermExtractor::extract(std::string_view text) const {
  KeptTermSink sink(*this, false);
  sink.terms.reserve(text.size() / 8 + 4);
  analyzer_->analyze_into(text, sink);
  return std::move(sink.terms);
}

std::optional<std::string> TermExtractor::extract_one(
    const std::vector<Token>& tokens) const {
  for (const Token& token : tokens) {
    if (keep_term(token.text)) return token.text;
  }
  return std::nullopt;
}

std::optional<std::string> TermExtractor::extract_one(
    std::string_view text) const {
  KeptTermSink sink(*this, true);
  analyzer_->analyze_into(text, sink);
  if (sink.terms.empty()) return std::nullopt;
  return std::move(sink.terms.front());
}

std::string TermExtractor::extract_joined(std::string_view text,
                                          std::string_view separator) const {
  return detail::join(extract(text), separator);
}

}  // namespace kestrune
