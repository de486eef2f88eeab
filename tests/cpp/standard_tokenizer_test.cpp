#include <gtest/gtest.h>
#include <unicode/uversion.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kestrune/tokenizer.h"
#include "test_util.h"

namespace kestrune {
namespace {

struct Piece {
  std::string text;
  std::uint64_t start;
  std::uint64_t end;
};

struct TokenizeCase {
  std::string input;
  std::vector<Piece> expected;
  std::uint64_t max_token_length = 255;
};

// Checks texts and offsets, and the postconditions every tokenize() result
// has: positions 0, 1, 2, ..., increments 1, no keywords.
void ExpectTokens(const TokenizeCase& c) {
  SCOPED_TRACE("input: " + c.input);
  const StandardTokenizer tokenizer(c.max_token_length);
  const std::vector<Token> tokens = tokenizer.tokenize(c.input);
  ASSERT_EQ(tokens.size(), c.expected.size())
      << ::testing::PrintToString(tokens);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(tokens[i].text, c.expected[i].text);
    EXPECT_EQ(tokens[i].start_offset, c.expected[i].start);
    EXPECT_EQ(tokens[i].end_offset, c.expected[i].end);
    EXPECT_EQ(tokens[i].position, i);
    EXPECT_EQ(tokens[i].position_increment, 1u);
    EXPECT_FALSE(tokens[i].keyword);
  }
}

TEST(StandardTokenizerTest, Segmentation) {
  const TokenizeCase cases[] = {
      {"", {}},
      {"  ,.;  ", {}},
      {"Hello, World!", {{"Hello", 0, 5}, {"World", 7, 12}}},
      // Words keep their case and their apostrophes; ICU keeps numbers whole.
      {"Don't stop 3.14", {{"Don't", 0, 5}, {"stop", 6, 10}, {"3.14", 11, 15}}},
      {"___", {}},
      {"__init__ _x_", {{"__init__", 0, 8}, {"_x_", 9, 12}}},
      // Offsets count UTF-16 code units: é is one unit, two bytes.
      {"café au lait", {{"café", 0, 4}, {"au", 5, 7}, {"lait", 8, 12}}},
      // U+1D49C is outside the BMP: two units.
      {"\xF0\x9D\x92\x9C"
       "b c",
       {{"\xF0\x9D\x92\x9C"
         "b",
         0, 3},
        {"c", 4, 5}}},
      // Ill-formed UTF-8 becomes one U+FFFD, which is not a word.
      {"a\xFF"
       "b",
       {{"a", 0, 1}, {"b", 2, 3}}},
      {"a\xE2\x82"
       "b",
       {{"a", 0, 1}, {"b", 2, 3}}},
  };
  for (const TokenizeCase& c : cases) ExpectTokens(c);
}

TEST(StandardTokenizerTest, ColonJoining) {
  const TokenizeCase cases[] = {
      {"a1:b2", {{"a1:b2", 0, 5}}},
      {"a1:b2:c3 d", {{"a1:b2:c3", 0, 8}, {"d", 9, 10}}},
      {"std:vector", {{"std:vector", 0, 10}}},
      // Both sides need an ASCII letter.
      {"12:30", {{"12", 0, 2}, {"30", 3, 5}}},
      {"x:1", {{"x", 0, 1}, {"1", 2, 3}}},
      {"1:x", {{"1", 0, 1}, {"x", 2, 3}}},
      {"é:è", {{"é", 0, 1}, {"è", 2, 3}}},
      // Exactly one colon and nothing else between.
      {"foo::bar", {{"foo", 0, 3}, {"bar", 5, 8}}},
      {"foo: bar", {{"foo", 0, 3}, {"bar", 5, 8}}},
      {"foo :bar", {{"foo", 0, 3}, {"bar", 5, 8}}},
      {"foo:", {{"foo", 0, 3}}},
      // Each joined word needs a letter of its own.
      {"a:1:b", {{"a", 0, 1}, {"1", 2, 3}, {"b", 4, 5}}},
      {"1a:2:b", {{"1a", 0, 2}, {"2", 3, 4}, {"b", 5, 6}}},
  };
  for (const TokenizeCase& c : cases) ExpectTokens(c);
}

TEST(StandardTokenizerTest, LengthSplitting) {
  const std::string letters600(600, 'x');
  ExpectTokens({letters600,
                {{std::string(255, 'x'), 0, 255},
                 {std::string(255, 'x'), 255, 510},
                 {std::string(90, 'x'), 510, 600}}});
  ExpectTokens(
      {"abc de",
       {{"a", 0, 1}, {"b", 1, 2}, {"c", 2, 3}, {"d", 4, 5}, {"e", 5, 6}},
       1});
  ExpectTokens({"abcd", {{"abcd", 0, 4}}, 4});
  // A joined token is split across its colons like any other.
  ExpectTokens({"ab:cd", {{"ab:", 0, 3}, {"cd", 3, 5}}, 3});
  // Non-BMP letters count two units; a cut between the halves of a pair
  // leaves U+FFFD on both sides.
  const std::string g = "\xF0\x9D\x92\x9C";  // U+1D49C, a letter
  ExpectTokens({g + g + g, {{g, 0, 2}, {g, 2, 4}, {g, 4, 6}}, 2});
  ExpectTokens({g + g,
                {{"\xEF\xBF\xBD", 0, 1},
                 {"\xEF\xBF\xBD", 1, 2},
                 {"\xEF\xBF\xBD", 2, 3},
                 {"\xEF\xBF\xBD", 3, 4}},
                1});
  ExpectTokens(
      {g + g, {{g + "\xEF\xBF\xBD", 0, 3}, {"\xEF\xBF\xBD", 3, 4}}, 3});
  ExpectTokens({g + "a" + g, {{g + "a", 0, 3}, {g, 3, 5}}, 3});
}

TEST(StandardTokenizerTest, HugeMaximumMeansNoLimit) {
  const std::string word(1000, 'q');
  for (std::uint64_t max :
       {std::uint64_t{1} << 31, std::uint64_t{1} << 32, ~std::uint64_t{0}}) {
    ExpectTokens({word + " z", {{word, 0, 1000}, {"z", 1001, 1002}}, max});
  }
}

TEST(StandardTokenizerTest, ZeroMaximumIsRejected) {
  try {
    StandardTokenizer tokenizer(0);
    FAIL() << "constructed with max 0";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(
        e.what(),
        "standard tokenizer max token length must be greater than zero");
  }
  StandardTokenizer tokenizer(7);
  EXPECT_THROW(tokenizer.set_max_token_length(0), std::invalid_argument);
  EXPECT_EQ(tokenizer.max_token_length(), 7u);
  EXPECT_EQ(StandardTokenizer().max_token_length(), 255u);
}

// Whatever ICU makes of the separators (their class differs between ICU
// versions), token texts are well-formed and offsets are ordered.
TEST(StandardTokenizerTest, TokenTextsAreWellFormedUtf8) {
  const std::string inputs[] = {
      "\xED\xA0\x80x",  // an encoded surrogate
      "\xC0\xAF"
      "abc\xF8",  // overlong and invalid lead bytes
      "a@b.example",
      std::string("nul\0byte", 8),
  };
  const StandardTokenizer tokenizer;
  for (const std::string& input : inputs) {
    for (const Token& token : tokenizer.tokenize(input)) {
      EXPECT_TRUE(is_well_formed_utf8(token.text)) << token.text;
      EXPECT_LT(token.start_offset, token.end_offset);
    }
  }
}

}  // namespace
}  // namespace kestrune
