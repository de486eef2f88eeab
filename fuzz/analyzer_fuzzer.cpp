// Copyright kestrune authors.
//
// The English analyzer with options chosen by the input: every analysis
// entry point agrees with `analyze`, tokens are well-formed UTF-8 with
// ordered offsets inside the text and strictly increasing positions.
//
// Input: one byte of flags, one byte choosing word sets, then the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "fuzz_util.h"
#include "kestrune/english_analyzer.h"

using kestrune::fuzz::bit;
using kestrune::fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input input(data, size);
  const std::uint8_t flags = input.take_byte();
  const std::uint8_t sets = input.take_byte();
  const std::string_view text = input.rest();

  const kestrune::EnglishAnalyzerOptions options =
      kestrune::fuzz::english_options(flags, sets, text);
  const kestrune::EnglishAnalyzer analyzer(options);

  const std::vector<kestrune::Token> tokens = analyzer.analyze(text);
  const std::uint64_t length = kestrune::fuzz::utf16_length(text);
  std::vector<std::string> expected_terms;
  std::uint64_t previous_end = 0;
  std::int64_t running = -1;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const kestrune::Token& t = tokens[i];
    KESTRUNE_FUZZ_CHECK(kestrune::fuzz::well_formed(t.text));
    KESTRUNE_FUZZ_CHECK(t.start_offset < t.end_offset);
    KESTRUNE_FUZZ_CHECK(t.end_offset <= length);
    KESTRUNE_FUZZ_CHECK(t.start_offset >= previous_end);
    KESTRUNE_FUZZ_CHECK(t.position_increment >= 1);
    running += static_cast<std::int64_t>(t.position_increment);
    KESTRUNE_FUZZ_CHECK(t.position == static_cast<std::uint64_t>(running));
    if (i > 0) KESTRUNE_FUZZ_CHECK(t.position > tokens[i - 1].position);
    previous_end = t.end_offset;
    expected_terms.push_back(t.text);
  }

  // The other entry points analyse again. ASCII folding builds an ICU
  // transliterator per non-ASCII token, so with it only short texts are
  // analysed more than once, to keep the executions up.
  if (!options.ascii_folding || text.size() <= 64) {
    KESTRUNE_FUZZ_CHECK(analyzer.analyze_terms(text) == expected_terms);
    const auto first = analyzer.analyze_term(text);
    KESTRUNE_FUZZ_CHECK(first.has_value() == !expected_terms.empty());
    if (first) KESTRUNE_FUZZ_CHECK(*first == expected_terms.front());
    const std::string_view separator = bit(sets, 5) ? "" : " | ";
    KESTRUNE_FUZZ_CHECK(analyzer.analyze_to_string(text, separator) ==
                        kestrune::fuzz::join(expected_terms, separator));
  }
  // Every enabled step decodes; with none, the text comes back as it is.
  if (options.unicode_normalization || options.lowercase ||
      options.ascii_folding || kestrune::fuzz::well_formed(std::string(text))) {
    KESTRUNE_FUZZ_CHECK(kestrune::fuzz::well_formed(analyzer.normalize(text)));
  }
  return 0;
}
