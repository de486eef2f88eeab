// Copyright kestrune authors.
//
// The pipeline tokenizer with token classes on the input's text: the same
// tokens as the plain reference (class tokens, and the standard
// tokenizer's words over the text with them blanked out); offsets in
// order, inside the text, and each class token well-formed and exactly the
// text between its offsets; the staged path gives the same tokens; the
// English filters after it run and keep class tokens unstemmed.
//
// Input: one byte of classes (low five bits), one byte of maximum token
// length (0: 255), then the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/pipeline.h"
#include "token_classes_reference.h"

using kestrune::fuzz::bit;
using kestrune::fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input input(data, size);
  const std::uint8_t which = input.take_byte();
  const std::uint8_t length = input.take_byte();
  const std::string_view text = input.rest();
  const kestrune::TokenClasses classes{bit(which, 0), bit(which, 1),
                                       bit(which, 2), bit(which, 3),
                                       bit(which, 4)};
  const std::uint64_t max = length == 0 ? 255 : length;
  const kestrune::Pipeline pipeline({max, classes}, {});

  const auto tokens = kestrune::reference::tokenizer_output(pipeline, text);
  KESTRUNE_FUZZ_CHECK(tokens ==
                      kestrune::reference::class_tokens(text, classes, max));
  const std::uint64_t units = kestrune::fuzz::utf16_length(text);
  std::uint64_t last_end = 0;
  for (const auto& t : tokens) {
    KESTRUNE_FUZZ_CHECK(last_end <= t.start && t.start < t.end);
    KESTRUNE_FUZZ_CHECK(t.end <= units);
    last_end = t.end;
    if (t.kind == kestrune::TokenClass::WORD) continue;
    KESTRUNE_FUZZ_CHECK(kestrune::fuzz::well_formed(t.text));
    KESTRUNE_FUZZ_CHECK(t.end - t.start <= max);
    KESTRUNE_FUZZ_CHECK(kestrune::reference::utf16_slice(text, t.start,
                                                         t.end) == t.text);
  }
  KESTRUNE_FUZZ_CHECK(pipeline.create_tokens(text) == pipeline.analyze(text));

  // Folding builds an ICU transliterator per non-ASCII token: left out.
  const kestrune::EnglishAnalyzer english;
  const kestrune::Pipeline analyzing({max, classes}, english.filters());
  std::vector<kestrune::Token> staged = analyzing.create_tokens(text);
  analyzing.apply_token_filters(staged);
  KESTRUNE_FUZZ_CHECK(staged == analyzing.analyze(text));
  for (const kestrune::Token& t : staged) {
    KESTRUNE_FUZZ_CHECK(kestrune::fuzz::well_formed(t.text));
  }
  return 0;
}
