// Tests for QueryParser.

#include "kestrune/query/query_parser.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "query_test_util.h"

namespace kestrune::query {
namespace {

constexpr ClauseOccur S = ClauseOccur::SHOULD;
constexpr ClauseOccur M = ClauseOccur::MUST;
constexpr ClauseOccur N = ClauseOccur::MUST_NOT;

struct ParseCase {
  std::string input;
  std::vector<ParsedClause> clauses;
};

TEST(QueryParserTest, SplitsIntoClauses) {
  const ParseCase kCases[] = {
      {"", {}},
      {" \t\n\v\f\r ", {}},
      {"foo bar", {{S, "foo", false}, {S, "bar", false}}},
      {"+foo -bar baz",
       {{M, "foo", false}, {N, "bar", false}, {S, "baz", false}}},
      {"\"foo bar\" baz", {{S, "foo bar", true}, {S, "baz", false}}},
      {"+\"a b\"", {{M, "a b", true}}},
      // White space after a prefix is skipped.
      {"+ foo", {{M, "foo", false}}},
      {"- foo", {{N, "foo", false}}},
      {"- \"a b\"", {{N, "a b", true}}},
      // Only one prefix byte: the next one starts the clause text.
      {"+-foo", {{M, "-foo", false}}},
      {"++a", {{M, "+a", false}}},
      {"-+a", {{N, "+a", false}}},
      // Dangling prefixes add nothing.
      {"+", {}},
      {"-", {}},
      {"+  \t", {}},
      {"a -", {{S, "a", false}}},
      // Empty phrases add nothing, and lose their prefix.
      {"\"\"", {}},
      {"\"", {}},
      {"+\"", {}},
      {"+\"\" b", {{S, "b", false}}},
      // An unterminated phrase runs to the end.
      {"\"foo", {{S, "foo", true}}},
      {"a \"b  c ", {{S, "a", false}, {S, "b  c ", true}}},
      // Quotes inside a word are ordinary bytes.
      {"foo\"bar", {{S, "foo\"bar", false}}},
      {"x\"y z\"w", {{S, "x\"y", false}, {S, "z\"w", false}}},
      // Text right after a closing quote starts a new clause, SHOULD unless
      // it has its own prefix.
      {"\"foo\"bar", {{S, "foo", true}, {S, "bar", false}}},
      {"+\"foo\"bar", {{M, "foo", true}, {S, "bar", false}}},
      {"\"a\"\"b\"", {{S, "a", true}, {S, "b", true}}},
      {"\"a\"-b", {{S, "a", true}, {N, "b", false}}},
      {"\"a\"+\"b\"", {{S, "a", true}, {M, "b", true}}},
      // Phrase text is kept as written.
      {"\" foo \"", {{S, " foo ", true}}},
      {"\"a\tb\\\"", {{S, "a\tb\\", true}}},
      {"-\"x\"", {{N, "x", true}}},
      {"a\tb\nc", {{S, "a", false}, {S, "b", false}, {S, "c", false}}},
      // A prefix counts only at the start of a clause.
      {"a-b", {{S, "a-b", false}}},
      {"a -b", {{S, "a", false}, {N, "b", false}}},
      {"a+b", {{S, "a+b", false}}},
      // No operators or escapes; nothing is normalised.
      {"Foo AND NOT bar",
       {{S, "Foo", false},
        {S, "AND", false},
        {S, "NOT", false},
        {S, "bar", false}}},
      {"a\\ b", {{S, "a\\", false}, {S, "b", false}}},
      // U+00A0 is not white space here; non-ASCII bytes are word bytes.
      {"a\xC2\xA0"
       "b",
       {{S,
         "a\xC2\xA0"
         "b",
         false}}},
      {"caf\xC3\xA9 \xFF\xFE",
       {{S, "caf\xC3\xA9", false}, {S, "\xFF\xFE", false}}},
      // Other control bytes do not separate either.
      {std::string("a\0b c", 5),
       {{S, std::string("a\0b", 3), false}, {S, "c", false}}},
      {"a\x1F"
       "b",
       {{S,
         "a\x1F"
         "b",
         false}}},
  };
  const QueryParser parser;
  for (const ParseCase& c : kCases) {
    const ParsedQuery parsed = parser.parse(c.input);
    EXPECT_EQ(parsed.text, c.input);
    EXPECT_EQ(parsed.clauses, c.clauses) << ::testing::PrintToString(c.input);
  }
}

TEST(QueryParserTest, EachAsciiWhiteSpaceByteSeparates) {
  const QueryParser parser;
  for (const char space : {' ', '\t', '\n', '\v', '\f', '\r'}) {
    std::string input = "+a";
    input.push_back(space);
    input.append("-b");
    input.push_back(space);
    input.append("\"c");
    input.push_back(space);
    input.append("d\"");
    const std::vector<ParsedClause> expected = {
        {M, "a", false},
        {N, "b", false},
        {S, cat({"c", {&space, 1}, "d"}), true}};
    EXPECT_EQ(parser.parse(input).clauses, expected)
        << "byte " << static_cast<int>(space);
  }
}

// Whatever the bytes, clauses are non-empty substrings of the input, in
// input order, words hold no white space and phrases no quote.
TEST(QueryParserTest, RandomInputsGiveOrderedSubstrings) {
  const std::string alphabet = "ab +-\"\t\n\xC2\xA0\xFF";
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  const QueryParser parser;
  for (int round = 0; round < 5000; ++round) {
    std::string input;
    const std::size_t n = length(rng);
    for (std::size_t i = 0; i < n; ++i) input.push_back(alphabet[pick(rng)]);
    const ParsedQuery parsed = parser.parse(input);
    ASSERT_EQ(parsed.text, input);
    std::size_t from = 0;
    for (const ParsedClause& clause : parsed.clauses) {
      ASSERT_FALSE(clause.text.empty()) << ::testing::PrintToString(input);
      const std::size_t at = input.find(clause.text, from);
      ASSERT_NE(at, std::string::npos) << ::testing::PrintToString(input);
      from = at + clause.text.size();
      if (clause.quoted) {
        ASSERT_EQ(clause.text.find('"'), std::string::npos);
      } else {
        ASSERT_EQ(clause.text.find_first_of(" \t\n\v\f\r"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace kestrune::query
