/*
 * Checks the Analyzer base class through two small subclasses whose stages are simple enough to
 * predict by hand. The public calls run the overridden stages in turn: analyze goes through
 * character filter, tokenizer and token filters, then derives positions from the increments, while
 * normalize takes the character filter and normalize_text instead. One subclass logs each stage it
 * enters, the other throws from its later stages. The position arithmetic is also tested alone, on
 * hand-built tokens.
 */
#include "kestrune/analyzer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_util.h"

namespace kestrune {
namespace {

std::vector<Token> WithIncrements(std::vector<std::uint64_t> increments) {
  std::vector<Token> tokens;
  for (std::uint64_t inc : increments) {
    Token t;
    t.text = "t";
    // A stale position, so a result can only match if recompute_positions overwrites it.
    t.position = 99;
    t.position_increment = inc;
    tokens.push_back(t);
  }
  return tokens;
}

// Positions are unsigned but stop at the largest signed 64-bit value, hence the mixed types.
constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();

// The sum itself is not clamped, only what is stored. For {0, 1} it runs -1, 0 and both tokens
// store 0; had the first clamp fed back into the sum, the second would store 1.
TEST(RecomputePositionsTest, RunningValueFromMinusOneClampedWhenStored) {
  const struct {
    std::vector<std::uint64_t> increments;
    std::vector<std::uint64_t> positions;
  } cases[] = {
      {{}, {}},         {{1, 1, 1}, {0, 1, 2}}, {{2, 1}, {1, 2}},
      {{0, 1}, {0, 0}}, {{1, 0, 1}, {0, 0, 1}}, {{0, 0, 2}, {0, 0, 1}},
      {{5}, {4}},
      // Sums past INT64_MAX saturate there rather than wrap.
      {{kMax, 1, 1}, {kMax - 1, kMax, kMax}},
      {{~0ull, 0, 1}, {kMax, kMax, kMax}},
      {{0, ~0ull}, {0, kMax}},
  };
  for (const auto& c : cases) {
    std::vector<Token> tokens = WithIncrements(c.increments);
    Analyzer::recompute_positions(tokens);
    std::vector<std::uint64_t> positions;
    for (const Token& t : tokens) positions.push_back(t.position);
    EXPECT_EQ(positions, c.positions) << ::testing::PrintToString(c.increments);
  }
}

// A scripted analyzer: splits on spaces, drops "x" (carrying its increment),
// upper-cases "k" to show filters ran, and records the stage order.
class ScriptedAnalyzer final : public Analyzer {
 public:
  // Mutable because the stage overrides are const. Entries pile up over the object's life, so a
  // test that compares the log needs a fresh analyzer and a single call.
  mutable std::vector<std::string> calls;

  std::string apply_char_filters(std::string_view text) const override {
    calls.push_back("char");
    std::string out(text);
    for (char& c : out) {
      // One byte replaces one byte, so offsets into the filtered text also fit the input.
      if (c == '_') c = ' ';
    }
    return out;
  }
  std::vector<Token> create_tokens(std::string_view text) const override {
    calls.push_back("tokens");
    std::vector<Token> tokens;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find(' ', start);
      if (end == std::string_view::npos) end = text.size();
      // Adjacent, leading or trailing spaces give an empty piece, which is skipped; empty text
      // yields no tokens.
      if (end > start) {
        Token t;
        t.text = std::string(text.substr(start, end - start));
        t.start_offset = start;
        t.end_offset = end;
        tokens.push_back(t);
      }
      start = end + 1;
    }
    return tokens;
  }
  void apply_token_filters(std::vector<Token>& tokens) const override {
    calls.push_back("filters");
    std::vector<Token> kept;
    std::uint64_t pending = 0;
    for (Token& t : tokens) {
      if (t.text == "x") {
        // Adds the dropped token's whole increment, so a run of dropped tokens accumulates; a run
        // at the end of the text has no later token to take it and is lost.
        pending += t.position_increment;
        continue;
      }
      // The emptied token stays in the stream and keeps its position.
      if (t.text == "e") t.text.clear();
      t.position_increment += pending;
      pending = 0;
      kept.push_back(t);
    }
    tokens = kept;
  }
  std::string normalize_text(std::string_view text) const override {
    calls.push_back("normalize");
    return "<" + std::string(text) + ">";
  }
};

TEST(AnalyzerTest, AnalyzeRunsStagesInOrderAndRecomputesPositions) {
  const ScriptedAnalyzer analyzer;
  // Filtered, the text is "x a x x b". One drop before "a" gives increment 2 and position -1 + 2 =
  // 1; two before "b" give 3 and position 4.
  const std::vector<Token> tokens = analyzer.analyze("x a_x_x b");
  EXPECT_EQ(analyzer.calls,
            (std::vector<std::string>{"char", "tokens", "filters"}));
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].text, "a");
  EXPECT_EQ(tokens[0].position_increment, 2u);
  EXPECT_EQ(tokens[0].position, 1u);
  EXPECT_EQ(tokens[1].text, "b");
  EXPECT_EQ(tokens[1].position_increment, 3u);
  EXPECT_EQ(tokens[1].position, 4u);
  EXPECT_EQ(tokens[1].start_offset, 8u);  // offsets of the char-filtered text
}

TEST(AnalyzerTest, TermsKeepEmptyAndRepeatedTexts) {
  const ScriptedAnalyzer analyzer;
  EXPECT_EQ(analyzer.analyze_terms("a e a x b"),
            (std::vector<std::string>{"a", "", "a", "b"}));
  // The first surviving token decides: an empty text is still a result, and nullopt means that no
  // token survived.
  EXPECT_EQ(analyzer.analyze_term("x e a"), "");
  EXPECT_EQ(analyzer.analyze_term("b a"), "b");
  EXPECT_EQ(analyzer.analyze_term("x x"), std::nullopt);
  EXPECT_EQ(analyzer.analyze_term(""), std::nullopt);
}

TEST(AnalyzerTest, AnalyzeToStringJoinsWithSeparator) {
  const ScriptedAnalyzer analyzer;
  // In "a e b" the emptied middle token still gets a separator on both sides, giving "a++b".
  const struct {
    std::string text, separator, expected;
  } cases[] = {
      {"a b c", "-", "a-b-c"}, {"a b c", "", "abc"}, {"a b c", ", ", "a, b, c"},
      {"a", "-", "a"},         {"", "-", ""},        {"x x", "-", ""},
      {"a e b", "+", "a++b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(analyzer.analyze_to_string(c.text, c.separator), c.expected)
        << c.text << " / " << c.separator;
  }
}

TEST(AnalyzerTest, NormalizeSkipsTokenizing) {
  const ScriptedAnalyzer analyzer;
  EXPECT_EQ(analyzer.normalize("a_b"), "<a b>");
  EXPECT_EQ(analyzer.calls, (std::vector<std::string>{"char", "normalize"}));
}

class ThrowingAnalyzer final : public Analyzer {
 public:
  std::vector<Token> create_tokens(std::string_view) const override {
    // One token is returned so that analysis gets as far as the throwing filter.
    return {Token{"a", 0, 1, 0, 1, false}};
  }
  void apply_token_filters(std::vector<Token>&) const override {
    throw std::runtime_error("filter failed");
  }
  std::string normalize_text(std::string_view) const override {
    throw std::runtime_error("normalize failed");
  }
};

TEST(AnalyzerTest, StageExceptionsPassThrough) {
  const ThrowingAnalyzer analyzer;
  EXPECT_THROW(analyzer.analyze("a"), std::runtime_error);
  EXPECT_THROW(analyzer.analyze_terms("a"), std::runtime_error);
  EXPECT_THROW(analyzer.analyze_term("a"), std::runtime_error);
  EXPECT_THROW(analyzer.analyze_to_string("a", " "), std::runtime_error);
  EXPECT_THROW(analyzer.normalize("a"), std::runtime_error);
}

}  // namespace
}  // namespace kestrune
