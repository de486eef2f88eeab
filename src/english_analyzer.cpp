// Copyright kestrune authors.

#include "kestrune/english_analyzer.h"

#include <utility>

#include "ascii.h"
#include "kestrune/normalization.h"
#include "unicode.h"

namespace kestrune {
namespace {

std::unordered_set<std::string> normalize_word_set(
    const std::unordered_set<std::string>& words, bool nfkc, bool possessive,
    bool lowercase) {
  std::unordered_set<std::string> out;
  out.reserve(words.size());
  for (const std::string& word : words) {
    out.insert(detail::normalize_english_token_utf8(word, nfkc, possessive,
                                                    lowercase));
  }
  return out;
}

std::unordered_set<std::string> stop_word_source(
    const EnglishAnalyzerOptions& options) {
  if (!options.stop_filter) return {};
  if (options.use_default_stop_words) {
    return EnglishAnalyzer::default_stop_words();
  }
  return options.stop_words;
}

}  // namespace

EnglishAnalyzer::EnglishAnalyzer()
    : EnglishAnalyzer(EnglishAnalyzerOptions{}) {}

EnglishAnalyzer::EnglishAnalyzer(EnglishAnalyzerOptions options)
    : unicode_normalization_(options.unicode_normalization),
      lowercase_(options.lowercase),
      english_possessive_(options.english_possessive),
      stemming_(options.stemming),
      ascii_folding_(options.ascii_folding),
      tokenizer_(StandardTokenizer::kDefaultMaxTokenLength),
      stop_filter_(normalize_word_set(stop_word_source(options),
                                      unicode_normalization_,
                                      english_possessive_, lowercase_)),
      keywords_(normalize_word_set(options.stem_exclusion_set,
                                   unicode_normalization_, english_possessive_,
                                   lowercase_)) {}

EnglishAnalyzer::~EnglishAnalyzer() = default;

const std::unordered_set<std::string>& EnglishAnalyzer::default_stop_words() {
  // Built on first use; static initialization is thread-safe.
  static const std::unordered_set<std::string> words{
      "a",    "an",   "and",  "are",  "as",   "at",    "be",   "but",   "by",
      "for",  "if",   "in",   "into", "is",   "it",    "no",   "not",   "of",
      "on",   "or",   "such", "that", "the",  "their", "then", "there", "these",
      "they", "this", "to",   "was",  "will", "with"};
  return words;
}

std::vector<Token> EnglishAnalyzer::create_tokens(std::string_view text) const {
  return tokenizer_.tokenize(text);
}

void EnglishAnalyzer::apply_token_filters(std::vector<Token>& tokens) const {
  if (unicode_normalization_ || english_possessive_ || lowercase_) {
    for (Token& token : tokens) {
      std::string& text = token.text;
      if (detail::is_ascii(text)) {
        // Same result as normalize_english_token_utf8, without a copy.
        detail::normalize_ascii_english_token_in_place(
            text, english_possessive_, lowercase_);
      } else {
        text = detail::normalize_english_token_utf8(
            text, unicode_normalization_, english_possessive_, lowercase_);
      }
    }
  }
  stop_filter_.apply(tokens);
  mark_keywords(tokens);
  if (stemming_) stem_filter_.apply(tokens);
  if (ascii_folding_) ascii_folding_filter_.apply(tokens);
}

std::string EnglishAnalyzer::normalize_text(std::string_view text) const {
  std::string out(text);
  if (unicode_normalization_) out = detail::normalize_nfkc_utf8(out);
  if (lowercase_) out = detail::lowercase_utf8(out);
  if (ascii_folding_) out = detail::ascii_fold_utf8(out);
  return out;
}

void EnglishAnalyzer::mark_keywords(std::vector<Token>& tokens) const {
  if (keywords_.empty()) return;
  for (Token& token : tokens) {
    if (keywords_.contains(token.text)) token.keyword = true;
  }
}

}  // namespace kestrune
