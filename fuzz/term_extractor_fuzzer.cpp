// Copyright kestrune authors.
//
// The term extractor with options chosen by the input: `keep_term` agrees
// with a reference written on ICU code points, `extract` keeps exactly the
// analyzer's terms that pass it, and `extract_one` and `extract_joined`
// agree with `extract`. A minimum length of 0 must be refused.
//
// Input: one byte of options, one byte of analyzer flags, then the text.

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/term_extractor.h"

using kestrune::fuzz::bit;
using kestrune::fuzz::Input;

namespace {

bool reference_keep(std::string_view term,
                    const kestrune::TermExtractionOptions& options) {
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(term.data(), static_cast<std::int32_t>(term.size())));
  std::vector<UChar32> cps;
  for (std::int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    cps.push_back(s.char32At(i));
  }
  if (cps.size() < options.min_term_length) return false;
  if (!options.keep_numeric_terms) {
    bool numeric = true;
    for (const UChar32 c : cps) numeric = numeric && u_isdigit(c);
    if (numeric) return false;
  }
  switch (options.character_policy) {
    case kestrune::TermCharacterPolicy::ANY:
      return true;
    case kestrune::TermCharacterPolicy::ALPHABETIC:
      for (const UChar32 c : cps) {
        if (!u_isalpha(c)) return false;
      }
      return true;
    case kestrune::TermCharacterPolicy::ASCII_ALPHABETIC:
      for (const char c : term) {
        const auto b = static_cast<unsigned char>(c) & ~0x20u;
        if (b < 'A' || b > 'Z') return false;
      }
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input input(data, size);
  const std::uint8_t option_byte = input.take_byte();
  const std::uint8_t analyzer_flags = input.take_byte();
  const std::string_view text = input.rest();

  kestrune::TermExtractionOptions options;
  options.min_term_length = option_byte & 7;  // 0 must be refused
  options.keep_numeric_terms = bit(option_byte, 3);
  options.character_policy =
      static_cast<kestrune::TermCharacterPolicy>((option_byte >> 4) % 3);
  kestrune::EnglishAnalyzerOptions analyzer_options;
  analyzer_options.stemming = bit(analyzer_flags, 0);
  analyzer_options.stop_filter = bit(analyzer_flags, 1);
  analyzer_options.ascii_folding = bit(analyzer_flags, 2);
  analyzer_options.unicode_normalization = bit(analyzer_flags, 3);
  const kestrune::EnglishAnalyzer analyzer(analyzer_options);

  if (options.min_term_length == 0) {
    try {
      kestrune::TermExtractor refused(analyzer, options);
    } catch (const std::invalid_argument&) {
      return 0;
    }
    kestrune::fuzz::fail("minimum length 0 accepted", __FILE__, __LINE__);
  }
  const kestrune::TermExtractor extractor(analyzer, options);

  // The text's own words as terms, raw: ill-formed, numeric, mixed.
  for (const std::string& word : kestrune::fuzz::first_words(text, 8)) {
    KESTRUNE_FUZZ_CHECK(extractor.keep_term(word) ==
                        reference_keep(word, options));
  }

  std::vector<std::string> expected;
  for (std::string& term : analyzer.analyze_terms(text)) {
    const bool keep = extractor.keep_term(term);
    KESTRUNE_FUZZ_CHECK(keep == reference_keep(term, options));
    if (keep) expected.push_back(std::move(term));
  }
  KESTRUNE_FUZZ_CHECK(extractor.extract(text) == expected);
  const auto one = extractor.extract_one(text);
  KESTRUNE_FUZZ_CHECK(one.has_value() == !expected.empty());
  if (one) KESTRUNE_FUZZ_CHECK(*one == expected.front());
  KESTRUNE_FUZZ_CHECK(extractor.extract_joined(text, ",") ==
                      kestrune::fuzz::join(expected, ","));
  return 0;
}
