// Random bytes, ill-formed UTF-8 included, always get a defined answer:
// well-formed terms and ordered offsets inside the decoded text.

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kestrune/english_analyzer.h"
#include "kestrune/term_extractor.h"
#include "test_util.h"

namespace kestrune {
namespace {

// Gives the length of the text in UTF-16 code units once ill-formed sequences are replaced by
// U+FFFD, which is the upper bound for token offsets in the test below. A character beyond the
// Basic Multilingual Plane, such as "𝒜", counts as two.
std::uint64_t Utf16Length(const std::string& text) {
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  // A null destination with capacity 0 makes ICU only measure: it stores the needed length and
  // reports a buffer overflow in the status. That status is expected here, so it is not treated as
  // a failure.
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  return static_cast<std::uint64_t>(length);
}

TEST(RandomInputTest, AnalysisOfRandomBytesIsWellDefined) {
  // Pieces that make words, separators and every kind of bad sequence.
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           "s",
                                           "'s",
                                           "ed",
                                           "ing",
                                           "1",
                                           ":",
                                           "_",
                                           " ",
                                           ".",
                                           "é",
                                           "ß",
                                           "त",
                                           "ı",
                                           "İ",
                                           "ﬁ",
                                           "Ｓ",
                                           "’",
                                           "𝒜",
                                           "\xFF",
                                           "\xC3",
                                           "\xE0\xA4",
                                           "\xED\xA0\x80",
                                           "\xF4\x90\x80\x80",
                                           "\xC0\xAF",
                                           std::string(1, '\0')};
  // The fixed seed repeats the same texts from run to run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(7);
  // A count of 0 is possible, which puts the empty text among the inputs.
  std::uniform_int_distribution<std::size_t> count(0, 40);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);

  const EnglishAnalyzer analyzer;
  // The values are matched to the option fields by position, so a field added or moved in the
  // struct changes what this list means.
  EnglishAnalyzerOptions raw_options{false, false, false, false, true,
                                     false, false, {},    {}};
  const EnglishAnalyzer raw(raw_options);
  const TermExtractor extractor(analyzer,
                                {2, false, TermCharacterPolicy::ALPHABETIC});
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    // The count is drawn once, when the loop starts; the body then draws one piece per step.
    for (std::size_t n = count(rng); n > 0; --n) text += pieces[pick(rng)];
    // The trace adds the text, printed with escapes for unprintable bytes, to failures reported in
    // this round.
    SCOPED_TRACE(::testing::PrintToString(text));
    const std::uint64_t length = Utf16Length(text);
    for (const EnglishAnalyzer* a : {&analyzer, &raw}) {
      // Starts again at 0 for each analyzer, since offsets are compared only within one token
      // list.
      std::uint64_t previous_end = 0;
      for (const Token& t : a->analyze(text)) {
        EXPECT_TRUE(is_well_formed_utf8(t.text)) << ::testing::PrintToString(t);
        // Strictly less: a token must cover at least one code unit.
        EXPECT_LT(t.start_offset, t.end_offset);
        // Tokens may touch but not overlap: after one that ends at 3, the next may start at 3 but
        // not at 2.
        EXPECT_LE(previous_end, t.start_offset);
        EXPECT_LE(t.end_offset, length);
        previous_end = t.end_offset;
      }
    }
    // With every flag off normalize() returns the bytes as given, by design.
    EXPECT_TRUE(is_well_formed_utf8(analyzer.normalize(text)));
    // Extracted terms are plain strings without offsets, so their encoding is what can be checked.
    for (const std::string& term : extractor.extract(text)) {
      EXPECT_TRUE(is_well_formed_utf8(term));
    }
  }
}

}  // namespace
}  // namespace kestrune
