// Copyright kestrune authors.
//
// TermExtractor: the analysed terms worth keeping.
//
//   kestrune::EnglishAnalyzer analyzer;
//   kestrune::TermExtractionOptions options;
//   options.min_term_length = 3;
//   options.keep_numeric_terms = false;
//   kestrune::TermExtractor extractor(analyzer, options);
//   extractor.extract("Cats of 2024 running");  // {"cat", "run"}

#ifndef KESTRUNE_TERM_EXTRACTOR_H_
#define KESTRUNE_TERM_EXTRACTOR_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/analyzer.h"
#include "kestrune/token.h"

namespace kestrune {

enum class TermCharacterPolicy : int {
  ANY = 0,               // no character test
  ALPHABETIC = 1,        // every code point is a letter (u_isalpha)
  ASCII_ALPHABETIC = 2,  // every byte is A-Z or a-z
};

struct TermExtractionOptions {
  // Fewest code points (not bytes, not UTF-16 units) a kept term has; >= 1.
  std::uint64_t min_term_length = 1;
  // When false, terms made only of decimal digits (any script) are dropped.
  bool keep_numeric_terms = true;
  TermCharacterPolicy character_policy = TermCharacterPolicy::ANY;
};

// Filters an analyzer's terms by length, numeric content and character
// policy, returning them exactly as the analyzer produced them, in order and
// with repeats. Holds a reference to the analyzer, which must outlive it.
// Immutable; as thread-safe as its analyzer.
class TermExtractor {
 public:
  // Throws std::invalid_argument("term extractor min_term_length must be
  // greater than zero") when options.min_term_length is 0.
  TermExtractor(const Analyzer& analyzer, TermExtractionOptions options);

  // Length, then numeric, then character policy; the first failing test
  // decides. Ill-formed UTF-8 counts as U+FFFD (not a letter, not a digit).
  // Throws std::length_error for terms over 2147483647 bytes.
  bool keep_term(std::string_view term) const;

  std::vector<std::string> extract(const std::vector<Token>& tokens) const;
  std::vector<std::string> extract(std::string_view text) const;

  // The first kept term, or nullopt (never an empty string) when none passes.
  std::optional<std::string> extract_one(
      const std::vector<Token>& tokens) const;
  std::optional<std::string> extract_one(std::string_view text) const;

  // extract(text) joined with `separator` between consecutive terms.
  std::string extract_joined(std::string_view text,
                             std::string_view separator) const;

 private:
  const Analyzer* analyzer_;
  TermExtractionOptions options_;
};

}  // namespace kestrune

#endif  // KESTRUNE_TERM_EXTRACTOR_H_
