// Copyright kestrune authors.
//
// Pipelines on the input's text: the English analyzer's filters as a
// Pipeline give the analyzer's tokens, both through the fused English loop
// and through the filters' own process() (a filter that keeps everything
// added at the end); a chain of the further filters (stem overrides and
// the original kept, length, edge n-grams, as the input chooses) gives
// well-formed terms with offsets inside the text and positions that follow
// the increments.
//
// Input: one byte of flags, one byte choosing word sets, one byte of
// further filters, then the text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/pipeline.h"
#include "kestrune/pipeline_filters.h"

using kestrune::fuzz::bit;
using kestrune::fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input input(data, size);
  const std::uint8_t flags = input.take_byte();
  const std::uint8_t sets = input.take_byte();
  const std::uint8_t more = input.take_byte();
  const std::string_view text = input.rest();

  const kestrune::EnglishAnalyzerOptions options =
      kestrune::fuzz::english_options(flags, sets, text);
  // Folding builds an ICU transliterator per non-ASCII token: short texts
  // only, to keep the executions up.
  if (options.ascii_folding && text.size() > 64) return 0;
  const kestrune::EnglishAnalyzer analyzer(options);
  const std::vector<kestrune::Token> expected = analyzer.analyze(text);

  const kestrune::Pipeline fused({}, analyzer.filters());
  KESTRUNE_FUZZ_CHECK(fused.analyze(text) == expected);
  kestrune::Pipeline::Filters chained = analyzer.filters();
  chained.push_back(std::make_shared<kestrune::LengthFilter>(0, UINT64_MAX));
  KESTRUNE_FUZZ_CHECK(kestrune::Pipeline({}, chained).analyze(text) ==
                      expected);

  kestrune::StemFilterOptions stem;
  stem.keep_original = bit(more, 0);
  if (bit(more, 1)) {
    for (const std::string& w : kestrune::fuzz::first_words(text, 3)) {
      stem.overrides[w] = w + "x";
    }
  }
  kestrune::Pipeline::Filters filters{
      std::make_shared<kestrune::NormalizeFilter>(bit(flags, 0), bit(flags, 1),
                                                  bit(flags, 2)),
      std::make_shared<kestrune::StemFilter>(stem)};
  const std::uint64_t low = more >> 6;
  const std::uint64_t span = (more >> 4) & 3u;
  if (bit(more, 2)) {
    filters.push_back(std::make_shared<kestrune::LengthFilter>(low, low + span));
  }
  if (bit(more, 3)) {
    filters.push_back(
        std::make_shared<kestrune::EdgeNGramFilter>(low + 1, low + 1 + span));
  }
  const std::vector<kestrune::Token> tokens =
      kestrune::Pipeline({}, filters).analyze(text);
  const std::uint64_t length = kestrune::fuzz::utf16_length(text);
  std::int64_t running = -1;
  for (const kestrune::Token& t : tokens) {
    KESTRUNE_FUZZ_CHECK(kestrune::fuzz::well_formed(t.text));
    KESTRUNE_FUZZ_CHECK(t.start_offset < t.end_offset);
    KESTRUNE_FUZZ_CHECK(t.end_offset <= length);
    running += static_cast<std::int64_t>(t.position_increment);
    KESTRUNE_FUZZ_CHECK(t.position ==
                        static_cast<std::uint64_t>(running < 0 ? 0 : running));
  }
  return 0;
}
