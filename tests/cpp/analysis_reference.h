// Copyright kestrune authors.
//
// The English analysis pipeline as its stages describe it, one plain step at
// a time: ICU alone for word breaks, the UTF-16 normalization helpers, hash
// sets, porter_stem and a folding function of the caller's choice. The
// reference the one-pass analyzer is compared with, in the tests and the
// fuzz targets.

#ifndef KESTRUNE_TESTS_ANALYSIS_REFERENCE_H_
#define KESTRUNE_TESTS_ANALYSIS_REFERENCE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kestrune/english_analyzer.h"
#include "kestrune/normalization.h"
#include "kestrune/porter_stemmer.h"
#include "standard_tokenizer.h"

namespace kestrune::reference {

inline std::unordered_set<std::string> normalized_set(
    const std::unordered_set<std::string>& words,
    const EnglishAnalyzerOptions& o) {
  std::unordered_set<std::string> out;
  for (const std::string& w : words) {
    out.insert(detail::normalize_english_token_utf8(
        w, o.unicode_normalization, o.english_possessive, o.lowercase));
  }
  return out;
}

// `fold(const std::string&) -> std::string` folds a term to ASCII.
template <typename Fold>
std::vector<Token> analyze(std::string_view text,
                           const EnglishAnalyzerOptions& o, Fold&& fold) {
  std::vector<Token> tokens = detail::tokenize_words(text, 255, nullptr);
  const std::unordered_set<std::string> stops =
      !o.stop_filter ? std::unordered_set<std::string>{}
      : o.use_default_stop_words
          ? normalized_set(EnglishAnalyzer::default_stop_words(), o)
          : normalized_set(o.stop_words, o);
  const std::unordered_set<std::string> keywords =
      normalized_set(o.stem_exclusion_set, o);
  std::vector<Token> out;
  std::uint64_t pending = 0;
  for (Token& t : tokens) {
    t.text = detail::normalize_english_token_utf8(
        t.text, o.unicode_normalization, o.english_possessive, o.lowercase);
    if (stops.contains(t.text)) {
      ++pending;
      continue;
    }
    t.position_increment = 1 + pending;
    pending = 0;
    t.keyword = keywords.contains(t.text);
    if (o.stemming && !t.keyword) t.text = detail::porter_stem(t.text);
    if (o.ascii_folding) t.text = fold(t.text);
    out.push_back(std::move(t));
  }
  Analyzer::recompute_positions(out);
  return out;
}

}  // namespace kestrune::reference

#endif  // KESTRUNE_TESTS_ANALYSIS_REFERENCE_H_
