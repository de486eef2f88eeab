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
#include <vector>

#include "analysis_reference.h"
#include "fuzz_util.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/normalization.h"

using kestrune::fuzz::Input;
namespace d = kestrune::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input input(data, size);
  const std::uint8_t flags = input.take_byte();
  const std::uint8_t sets = input.take_byte();
  const std::string_view text = input.rest();

  const kestrune::EnglishAnalyzerOptions options =
      kestrune::fuzz::english_options(flags, sets, text);
  const kestrune::EnglishAnalyzer analyzer(options);

  const std::vector<kestrune::Token> expected = kestrune::reference::analyze(
      text, options,
      [](const std::string& term) { return d::ascii_fold_utf8(term); });
  KESTRUNE_FUZZ_CHECK(analyzer.analyze(text) == expected);
  std::vector<kestrune::Token> staged = analyzer.create_tokens(text);
  analyzer.apply_token_filters(staged);
  kestrune::Analyzer::recompute_positions(staged);
  KESTRUNE_FUZZ_CHECK(staged == expected);
  return 0;
}
