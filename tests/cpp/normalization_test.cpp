// Tests for the UTF-8 normalization helpers.

#include "kestrune/normalization.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kestrune::detail {
namespace {

// U+FFFD, what ill-formed input decodes to.
#define REPLACEMENT "\xEF\xBF\xBD"

struct TextCase {
  std::string_view input;
  std::string_view expected;
};

using TextFunction = std::string (*)(std::string_view);

template <std::size_t N>
void expect_results(TextFunction f, const TextCase (&cases)[N]) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(f(c.input), c.expected);
  }
}

TEST(NormalizationTest, NfkcNormalizes) {
  static constexpr TextCase kCases[] = {
      {"", ""},
      {"ﬁ", "fi"},
      {"Ｈｅｌｌｏ", "Hello"},
      {"e\xCC\x81", "é"},  // e + combining acute composes
      {"①", "1"},
      {"𝐀𝐁", "AB"},  // outside the BMP
      {"日本", "日本"},
      // ASCII comes back byte for byte, control bytes included.
      {"Hello, World! 123", "Hello, World! 123"},
      {"\x01\x7F", "\x01\x7F"},
      {"a\xFF", "a" REPLACEMENT},
  };
  expect_results(normalize_nfkc_utf8, kCases);
}

TEST(NormalizationTest, LowercaseUsesTheRootLocaleFullMapping) {
  static constexpr TextCase kCases[] = {
      {"", ""},
      {"HeLLo-123", "hello-123"},
      // Only A-Z change on the ASCII path; their neighbours do not.
      {"@[`{AZ", "@[`{az"},
      {"ÉCOLE", "école"},
      {"ＡＢＣ", "ａｂｃ"},
      // Full mapping, no Turkish tailoring: dotted capital I keeps its dot.
      {"İ", "i\xCC\x87"},
      // Context-sensitive final sigma.
      {"ΟΔΟΣ", "οδος"},
      {"𐐀𐐁", "𐐨𐐩"},  // outside the BMP
      {"a\xFF"
       "B",
       "a" REPLACEMENT "b"},
  };
  expect_results(lowercase_utf8, kCases);
}

TEST(NormalizationTest, AsciiFoldFoldsLatinAndKeepsTheRest) {
  static constexpr TextCase kCases[] = {
      {"", ""},
      {"Café", "Cafe"},
      {"naïve résumé", "naive resume"},
      {"Łódź", "Lodz"},
      {"Straße", "Strasse"},
      {"Æsir", "AEsir"},
      {"ﬁ", "fi"},
      {"𝒜", "A"},
      // No ASCII form: marks are still removed, the base letter stays.
      {"й", "и"},
      {"日本", "日本"},
      {"Hello, World!", "Hello, World!"},
      {"caf\xC3", "caf" REPLACEMENT},
  };
  expect_results(ascii_fold_utf8, kCases);
}

TEST(NormalizationTest, StripPossessiveRemovesOneSingularSuffix) {
  static constexpr TextCase kCases[] = {
      {"", ""},
      {"s", "s"},
      {"is", "is"},
      {"'s", ""},
      {"John's", "John"},
      {"JOHN'S", "JOHN"},
      {"John's's", "John's"},
      {"students'", "students'"},
      {"Johns", "Johns"},
      // Non-ASCII apostrophes and words.
      {"John’s", "John"},
      {"John’S", "John"},
      {"John＇s", "John"},
      {"’s", ""},
      {"café's", "café"},
      {"John‘s", "John‘s"},
      {"students’", "students’"},
      // A fullwidth s is not an s.
      {"Ｊｏｈｎ＇ｓ", "Ｊｏｈｎ＇ｓ"},
      // Non-ASCII text is re-encoded, whether or not anything went.
      {"\xFF's", REPLACEMENT},
      {"\xFF"
       "ab",
       REPLACEMENT "ab"},
      // Fewer than two code units: the bytes come back as given.
      {"\xC3", "\xC3"},
      {"\xE0\xA4", "\xE0\xA4"},
      {"é", "é"},
  };
  expect_results(strip_english_possessive_suffix, kCases);
}

// One non-ASCII character at every offset of a longer text must send it down
// the ICU path, wherever the ASCII scan looks at it.
TEST(NormalizationTest, NonAsciiIsFoundAtAnyOffset) {
  constexpr std::size_t kLength = 80;
  for (std::size_t at = 0; at <= kLength; ++at) {
    SCOPED_TRACE(at);
    const std::string text =
        std::string(at, 'A') + "É" + std::string(kLength - at, 'A');
    const std::string lower =
        std::string(at, 'a') + "é" + std::string(kLength - at, 'a');
    const std::string folded =
        std::string(at, 'A') + "E" + std::string(kLength - at, 'A');
    EXPECT_EQ(lowercase_utf8(text), lower);
    EXPECT_EQ(ascii_fold_utf8(text), folded);
    EXPECT_EQ(normalize_english_token_utf8(text, true, true, true), lower);
    const std::string decomposed =
        std::string(at, 'A') + "E\xCC\x81" + std::string(kLength - at, 'A');
    EXPECT_EQ(normalize_nfkc_utf8(decomposed), text);
  }
}

struct TokenCase {
  std::string_view input;
  bool nfkc;
  bool possessive;
  bool lowercase;
  std::string_view expected;
};

TEST(NormalizationTest, EnglishTokenAppliesNfkcPossessiveLowercaseInOrder) {
  static constexpr TokenCase kCases[] = {
      {"John's", true, true, true, "john"},
      {"JOHN'S", false, true, true, "john"},
      {"John's", false, false, true, "john's"},
      {"John's", false, true, false, "John"},
      {"John's", true, false, false, "John's"},
      {"'s", false, true, false, ""},
      {"s", true, true, true, "s"},
      // NFKC runs first, so fullwidth forms reach the possessive as ASCII.
      {"Ｊｏｈｎ＇ｓ", true, true, true, "john"},
      {"ＪＯＨＮ＇Ｓ", true, true, false, "JOHN"},
      {"Ｊｏｈｎ＇ｓ", false, true, true, "ｊｏｈｎ＇ｓ"},
      {"ÉCOLE’S", true, true, true, "école"},
      {"’s", false, true, true, ""},
      {"ﬁ's", true, false, false, "fi's"},
      {"ﬁ's", false, true, false, "ﬁ"},
      {"İ's", false, true, true, "i\xCC\x87"},
      // Ill-formed bytes: replaced when any flag is set, untouched otherwise.
      {"a\xFF"
       "B",
       false, false, true, "a" REPLACEMENT "b"},
      {"\xC3", false, true, false, REPLACEMENT},
      {"a\xFF"
       "B",
       false, false, false,
       "a\xFF"
       "B"},
      {"Ｊｏｈｎ's\xFF", false, false, false, "Ｊｏｈｎ's\xFF"},
  };
  for (const TokenCase& c : kCases) {
    SCOPED_TRACE(std::string(c.input) + " nfkc=" + std::to_string(c.nfkc) +
                 " possessive=" + std::to_string(c.possessive) +
                 " lowercase=" + std::to_string(c.lowercase));
    EXPECT_EQ(normalize_english_token_utf8(c.input, c.nfkc, c.possessive,
                                           c.lowercase),
              c.expected);
  }
}

}  // namespace
}  // namespace kestrune::detail
