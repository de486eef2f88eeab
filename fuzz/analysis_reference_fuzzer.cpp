// Copyright kestrune authors.
//
// The English analyzer's one-pass pipeline (ASCII word scanner, per-token
// buffers, word lookups, stem memo, kept transliterator) against a plain
// reference built from the separate pieces: ICU alone for word breaks, the
// UTF-16 normalization helpers, hash sets, porter_stem and ascii_fold_utf8.
// The stage operations run one by one give the same tokens.
//
// Input: one byte of flags, one byte choosing word sets (words of the text
// itself), then the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "fuzz_util.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/normalization.h"
#include "kestrune/porter_stemmer.h"
#include "word_tokens.h"

using kestrune::fuzz::bit;
using kestrune::fuzz::Input;
namespace d = kestrune::detail;

namespace {

std::unordered_set<std::string> normalized_set(
    const std::unordered_set<std::string>& words,
    const kestrune::EnglishAnalyzerOptions& o) {
  std::unordered_set<std::string> out;
  for (const std::string& w : words) {
    out.insert(d::normalize_english_token_utf8(
        w, o.unicode_normalization, o.english_possessive, o.lowercase));
  }
  return out;
}

std::vector<kestrune::Token> reference(
    std::string_view text, const kestrune::EnglishAnalyzerOptions& o) {
  std::vector<kestrune::Token> tokens = d::tokenize_words(text, 255, nullptr);
  const std::unordered_set<std::string> stops =
      !o.stop_filter ? std::unordered_set<std::string>{}
      : o.use_default_stop_words
          ? normalized_set(kestrune::EnglishAnalyzer::default_stop_words(), o)
          : normalized_set(o.stop_words, o);
  const std::unordered_set<std::string> keywords =
      normalized_set(o.stem_exclusion_set, o);
  std::vector<kestrune::Token> out;
  std::uint64_t pending = 0;
  for (kestrune::Token& t : tokens) {
    t.text = d::normalize_english_token_utf8(t.text, o.unicode_normalization,
                                             o.english_possessive, o.lowercase);
    if (stops.contains(t.text)) {
      ++pending;
      continue;
    }
    t.position_increment = 1 + pending;
    pending = 0;
    t.keyword = keywords.contains(t.text);
    if (o.stemming && !t.keyword) t.text = d::porter_stem(t.text);
    if (o.ascii_folding) t.text = d::ascii_fold_utf8(t.text);
    out.push_back(std::move(t));
  }
  kestrune::Analyzer::recompute_positions(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input input(data, size);
  const std::uint8_t flags = input.take_byte();
  const std::uint8_t sets = input.take_byte();
  const std::string_view text = input.rest();

  kestrune::EnglishAnalyzerOptions options;
  options.unicode_normalization = bit(flags, 0);
  options.lowercase = bit(flags, 1);
  options.english_possessive = bit(flags, 2);
  options.stop_filter = bit(flags, 3);
  options.stemming = bit(flags, 4);
  options.ascii_folding = bit(flags, 5);
  options.use_default_stop_words = bit(flags, 6);
  const auto words = kestrune::fuzz::first_words(text, sets & 7);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (bit(sets, 3) && i % 2 == 0) options.stop_words.insert(words[i]);
    if (bit(sets, 4) && i % 2 == 1) options.stem_exclusion_set.insert(words[i]);
  }
  const kestrune::EnglishAnalyzer analyzer(options);

  const std::vector<kestrune::Token> expected = reference(text, options);
  KESTRUNE_FUZZ_CHECK(analyzer.analyze(text) == expected);
  std::vector<kestrune::Token> staged = analyzer.create_tokens(text);
  analyzer.apply_token_filters(staged);
  kestrune::Analyzer::recompute_positions(staged);
  KESTRUNE_FUZZ_CHECK(staged == expected);
  return 0;
}
