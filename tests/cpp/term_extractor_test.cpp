// Tests for TermCharacterPolicy, TermExtractionOptions and TermExtractor.

#include "kestrune/term_extractor.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune/english_analyzer.h"
#include "kestrune/token.h"
#include "test_util.h"

namespace kestrune {
namespace {

using Strings = std::vector<std::string>;
using Policy = TermCharacterPolicy;

// Starts from a default-constructed TermExtractionOptions and overwrites its three settings, so a
// test can state a whole configuration in one expression: options(3, false, Policy::ANY) means at
// least three code points, no numbers, any characters.
TermExtractionOptions options(std::uint64_t min_length, bool keep_numeric,
                              Policy policy) {
  TermExtractionOptions o;
  o.min_term_length = min_length;
  o.keep_numeric_terms = keep_numeric;
  o.character_policy = policy;
  return o;
}

// Only the text and the keyword flag are set; offsets and positions keep the defaults of Token,
// which is enough because the extractor looks at texts alone.
Token token(std::string text, bool keyword = false) {
  Token t;
  t.text = std::move(text);
  t.keyword = keyword;
  return t;
}

class TermExtractorTest : public ::testing::Test {
 protected:
  // A fixture member outlives the extractors, which are locals of the test bodies. GoogleTest
  // builds a new fixture for each test, so no test sees an analyzer used by another.
  const EnglishAnalyzer analyzer_;
};

TEST_F(TermExtractorTest, OptionDefaultsAndPolicyValues) {
  const TermExtractionOptions defaults;
  EXPECT_EQ(defaults.min_term_length, 1u);
  EXPECT_TRUE(defaults.keep_numeric_terms);
  EXPECT_EQ(defaults.character_policy, Policy::ANY);
  // The numeric values are pinned as well as the names, so reordering the enumerators or inserting
  // one before the last fails here.
  EXPECT_EQ(static_cast<int>(Policy::ANY), 0);
  EXPECT_EQ(static_cast<int>(Policy::ALPHABETIC), 1);
  EXPECT_EQ(static_cast<int>(Policy::ASCII_ALPHABETIC), 2);
}

TEST_F(TermExtractorTest, ZeroMinimumLengthIsRejected) {
  try {
    TermExtractor extractor(analyzer_, options(0, true, Policy::ANY));
    // Reached only if the constructor accepts 0; FAIL() records the failure and returns from the
    // test. The try block is used instead of EXPECT_THROW because the exact message is compared
    // too.
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(),
                 "term extractor min_term_length must be greater than zero");
  }
}

// One row of the keep_term table. The term is a view of a string literal, which lives as long as
// the program; a view of a temporary std::string would dangle by the time the loop reads it.
struct KeepCase {
  TermExtractionOptions options;
  std::string_view term;
  bool kept;
};

TEST_F(TermExtractorTest, KeepTermAppliesLengthNumericAndPolicy) {
  const TermExtractionOptions defaults;
  // The rows for this limit tell the ways of counting apart: "éé" is four bytes but two code
  // points, and "𝒜𝒜" is eight bytes and four UTF-16 units but two code points, so counting bytes
  // or units would wrongly keep them.
  const auto min3 = options(3, true, Policy::ANY);
  // A term is numeric only if all of it is decimal digits, so "1st" and "3.14" stay while "2024"
  // goes.
  const auto no_numbers = options(1, false, Policy::ANY);
  // One character that is not a letter rejects the whole term. That includes the combining accent
  // in "e\xCC\x81" and the replacement character that a stray byte turns into.
  const auto alphabetic = options(1, true, Policy::ALPHABETIC);
  // The rows "@", "[", "`" and "{" are the ASCII neighbours of A, Z, a and z, so a range check
  // that is off by one at either end fails.
  const auto ascii = options(1, true, Policy::ASCII_ALPHABETIC);
  const KeepCase kCases[] = {
      // An empty term never passes; anything else passes the defaults.
      {defaults, "", false},
      {defaults, "a", true},
      {defaults, "2024", true},
      {defaults, "o'neill", true},
      {defaults, "\xFF", true},
      // Length counts code points, not bytes or UTF-16 units.
      {min3, "of", false},
      {min3, "is", false},
      {min3, "the", true},
      {min3, "café", true},
      {min3, "éé", false},
      {min3, "日本語", true},
      {min3, "𝒜𝒜", false},
      {min3, "𝒜𝒜𝒜", true},
      // A truncated sequence is one U+FFFD; each stray byte is one.
      {options(2, true, Policy::ANY), "\xE0\xA4", false},
      {options(2, true, Policy::ANY), "\xF0\x9F\x98", false},
      {options(2, true, Policy::ANY), "\xFF\xFF", true},
      {min3, "\xED\xA0\x80", true},  // an encoded surrogate
      // Decimal digits of any script; other number forms are not numeric.
      {no_numbers, "2024", false},
      {no_numbers, "٠١", false},
      {no_numbers, "१२", false},
      {no_numbers, "3.14", true},
      {no_numbers, "1st", true},
      {no_numbers, "x86", true},
      {no_numbers, "²", true},
      {no_numbers, "½", true},
      {no_numbers, "Ⅻ", true},
      // Letters of any script and kind pass ALPHABETIC.
      {alphabetic, "café", true},
      {alphabetic, "straße", true},
      {alphabetic, "日本", true},
      {alphabetic, "ǅ", true},
      {alphabetic, "ʰ", true},
      {alphabetic, "x86", false},
      {alphabetic, "3.14", false},
      {alphabetic, "o'neill", false},
      {alphabetic, "e\xCC\x81", false},
      {alphabetic, "a\xFF", false},
      {alphabetic, "2024", false},
      // ASCII_ALPHABETIC looks at raw bytes.
      {ascii, "cafe", true},
      {ascii, "CaFeZz", true},
      {ascii, "café", false},
      {ascii, "2024", false},
      {ascii, "o'neill", false},
      {ascii, "a-b", false},
      {ascii, "@", false},
      {ascii, "[", false},
      {ascii, "`", false},
      {ascii, "{", false},
      // Tests combine: length first, then numeric, then policy.
      {options(3, false, Policy::ASCII_ALPHABETIC), "ab", false},
      {options(3, false, Policy::ASCII_ALPHABETIC), "abc", true},
      {options(2, false, Policy::ALPHABETIC), "日本", true},
  };
  for (const KeepCase& c : kCases) {
    // Names the row in any failure message, since all rows share one EXPECT_EQ line.
    SCOPED_TRACE(std::string(c.term) +
                 " min=" + std::to_string(c.options.min_term_length) +
                 " numeric=" + std::to_string(c.options.keep_numeric_terms) +
                 " policy=" +
                 std::to_string(static_cast<int>(c.options.character_policy)));
    const TermExtractor extractor(analyzer_, c.options);
    EXPECT_EQ(extractor.keep_term(c.term), c.kept);
  }
}

TEST_F(TermExtractorTest, ExtractTextKeepsTheAnalyzersTermsInOrder) {
  // The defaults reject only empty terms, so the result must equal analyze_terms() exactly,
  // repeated "cat" included.
  const TermExtractor all(analyzer_, TermExtractionOptions{});
  const std::string text = "The cats ran 2 times, the cats!";
  EXPECT_EQ(all.extract(text), (Strings{"cat", "ran", "2", "time", "cat"}));
  EXPECT_EQ(all.extract(text), analyzer_.analyze_terms(text));
  EXPECT_EQ(all.extract(""), Strings{});

  // The limit applies to the stems and is inclusive: "running" becomes "run", whose three code
  // points just reach the minimum of 3.
  const TermExtractor strict(analyzer_, options(3, false, Policy::ANY));
  EXPECT_EQ(strict.extract("Cats of 2024 running"), (Strings{"cat", "run"}));

  // "at" is made of letters and meets the minimum of 1, so its absence is the analyzer's doing;
  // "3.14" and "x86" are what the policy removes.
  const TermExtractor letters(analyzer_, options(1, true, Policy::ALPHABETIC));
  EXPECT_EQ(letters.extract("Cafés cost 3.14 at x86 shops"),
            (Strings{"café", "cost", "shop"}));
}

TEST_F(TermExtractorTest, ExtractUsesTheGivenAnalyzersOutputUnchanged) {
  EnglishAnalyzerOptions folding_options;
  // Folding turns "café" into "cafe" before the policy sees it. Without it the é would fail
  // ASCII_ALPHABETIC, so this result shows that the filter runs on the analyzer's output and not
  // on the input text.
  folding_options.ascii_folding = true;
  const EnglishAnalyzer folding(folding_options);
  const TermExtractor extractor(folding,
                                options(1, true, Policy::ASCII_ALPHABETIC));
  EXPECT_EQ(extractor.extract("Cafés naïve"), (Strings{"cafe", "naiv"}));
}

TEST_F(TermExtractorTest, ExtractTokensFiltersTextsOnly) {
  // Keyword flags, offsets and positions play no part; texts are not
  // re-analysed (Running stays as it is) and repeats are kept.
  std::vector<Token> tokens{
      token("Running"), token(""),
      token("42"),      token("Running", /*keyword=*/true),
      token("café"),    token("x")};
  // A position that does not fit its place in the list must not reorder or drop anything.
  tokens[2].position = 7;
  const TermExtractor all(analyzer_, TermExtractionOptions{});
  EXPECT_EQ(all.extract(tokens),
            (Strings{"Running", "42", "Running", "café", "x"}));
  // "42" falls to the numeric test, "x" to the minimum of 2 and the empty text to the rule that an
  // empty term never passes.
  const TermExtractor strict(analyzer_, options(2, false, Policy::ANY));
  EXPECT_EQ(strict.extract(tokens), (Strings{"Running", "Running", "café"}));
  // Spelling out the vector type selects the token-list overload rather than the one that takes
  // text.
  EXPECT_EQ(strict.extract(std::vector<Token>{}), Strings{});
}

TEST_F(TermExtractorTest, ExtractOneReturnsTheFirstKeptTermOrNothing) {
  const TermExtractor strict(analyzer_, options(3, false, Policy::ANY));
  // "42" is numeric and "ab" too short, so "cats" is the first to pass and "dogs" does not matter.
  // The token list is not analysed, hence "cats" here but "cat" for the text below.
  EXPECT_EQ(strict.extract_one(std::vector<Token>{
                token("42"), token("ab"), token("cats"), token("dogs")}),
            std::optional<std::string>("cats"));
  EXPECT_EQ(strict.extract_one(std::vector<Token>{token(""), token("42")}),
            std::nullopt);
  EXPECT_EQ(strict.extract_one(std::vector<Token>{}), std::nullopt);

  EXPECT_EQ(strict.extract_one("2024 cats running"),
            std::optional<std::string>("cat"));
  // "of" and "it" would fail the length test anyway, but "the" has three letters and would pass;
  // the analyzer's stop word removal is what leaves nothing here.
  EXPECT_EQ(strict.extract_one("The 42 of it"), std::nullopt);
  EXPECT_EQ(strict.extract_one(""), std::nullopt);
}

struct JoinCase {
  std::string_view text;
  std::string_view separator;
  std::string_view expected;
};

// Separators go between kept terms only: with " | ", "x 42 y" gives "x | y", so the dropped "42"
// leaves no doubled separator. When no term is kept the result is an empty string, without a
// separator.
TEST_F(TermExtractorTest, ExtractJoinedPutsSeparatorsBetweenTerms) {
  const TermExtractor extractor(analyzer_, options(1, false, Policy::ANY));
  static constexpr JoinCase kCases[] = {
      {"x y z", "-", "x-y-z"},
      {"x y z", "", "xyz"},
      {"x 42 y", " | ", "x | y"},
      {"cats", "-", "cat"},
      {"42 the 7", "-", ""},
      {"42 the 7", "", ""},
      {"", "-", ""},
  };
  for (const JoinCase& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.separator));
    EXPECT_EQ(extractor.extract_joined(c.text, c.separator), c.expected);
  }
}

// A text is extracted as the analysis is handed over; the token-list
// overloads, fed with analyze()'s result, are the reference.
TEST_F(TermExtractorTest, TextOverloadsMatchTheTokenListOnes) {
  // Pieces are appended with nothing between them, so words often run together, as in "catsthe".
  // The space is listed twice to double its chance of being picked.
  const std::vector<std::string> pieces = {
      "Running",      "cats", "the", "42", "7", "x", "caf\xC3\xA9",  "\xD9\xA3",
      "na\xC3\xAFve", "it's", "a1",  " ",  " ", ".", "\xE4\xB8\xAD", "\xFF"};
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may map the generator's output differently in another one.
  std::mt19937 rng(3);
  // Both bounds are inclusive, so a text has 0 to 10 pieces and the empty text can occur.
  std::uniform_int_distribution<std::size_t> count(0, 10);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  // Three policies, two numeric settings and two minimum lengths make twelve extractors, and each
  // sees every random text.
  std::vector<TermExtractor> extractors;
  for (const Policy policy :
       {Policy::ANY, Policy::ALPHABETIC, Policy::ASCII_ALPHABETIC}) {
    for (const bool numeric : {false, true}) {
      for (const std::uint64_t min : {1u, 3u}) {
        extractors.emplace_back(analyzer_, options(min, numeric, policy));
      }
    }
  }
  for (int i = 0; i < 500; ++i) {
    std::string text;
    // count(rng) is drawn once, in the loop's initialiser; only pick(rng) is drawn for each piece.
    for (std::size_t k = count(rng); k > 0; --k) text.append(pieces[pick(rng)]);
    // Analysed once per text and reused as the reference for all twelve extractors.
    const std::vector<Token> tokens = analyzer_.analyze(text);
    for (const TermExtractor& extractor : extractors) {
      ASSERT_EQ(extractor.extract(text), extractor.extract(tokens)) << text;
      ASSERT_EQ(extractor.extract_one(text), extractor.extract_one(tokens))
          << text;
    }
  }
}

// Single ASCII characters are tested without ICU; ICU's own answer is the
// reference.
TEST_F(TermExtractorTest, AsciiCharacterTestsAgreeWithIcu) {
  const TermExtractor letters(analyzer_, options(1, true, Policy::ALPHABETIC));
  const TermExtractor no_digits(analyzer_, options(1, false, Policy::ANY));
  // Covers 0x01 to 0x7F; NUL is left out.
  for (int i = 1; i < 0x80; ++i) {
    const char c = static_cast<char>(i);
    const std::string term(1, c);
    EXPECT_EQ(letters.keep_term(term), u_isalpha(c) != 0) << i;
    // The expectation is inverted because a digit is the one kind of character this extractor
    // drops.
    EXPECT_EQ(no_digits.keep_term(term), u_isdigit(c) == 0) << i;
    // The added "a" is a letter, so the answer must still depend on c alone, now for a term of two
    // characters.
    EXPECT_EQ(letters.keep_term(term + "a"), u_isalpha(c) != 0) << i;
  }
}

}  // namespace
}  // namespace kestrune
