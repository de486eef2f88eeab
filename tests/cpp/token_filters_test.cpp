// Tests for StopFilter, PorterStemFilter and AsciiFoldingFilter.

#include "kestrune/token_filters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kestrune/token.h"
#include "test_util.h"
#include "word_lookup.h"

namespace kestrune {
namespace {

// A token with distinct offsets, so that a filter moving or rewriting them
// shows up in a whole-token comparison.
Token make_token(std::string text, std::uint64_t start, std::uint64_t increment,
                 std::uint64_t position = 0, bool keyword = false) {
  // The end is start + 3 whatever the text's length, since offsets serve here only as marks to be
  // carried through. The parameters take the increment before the position, while Token stores the
  // position first.
  return Token{std::move(text), start, start + 3, position, increment, keyword};
}

// Lists what a stop filter may change on a surviving token. Offsets and the keyword flag are not
// listed, because they have to come through as they were.
struct Kept {
  std::string text;
  std::uint64_t increment;
  std::uint64_t position;
};

struct StopCase {
  const char* name;
  std::unordered_set<std::string> stop_words;
  std::vector<std::pair<std::string, std::uint64_t>> input;  // text, increment
  std::vector<Kept> expected;
};

// The largest signed 64-bit value, held in an unsigned type. Positions saturate here, while
// increments can go on up to ~0ull.
constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(StopFilterTest, RemovesStopWordsAndCarriesIncrements) {
  // The running position starts at -1 and grows by each increment, dropped tokens included. In the
  // first case "the" passes its 1 on to "cat", giving increment 2 and position 1; "a" passes its 1
  // on to "dog", giving 2 and 3. With zero increments "a" is still at -1 and is stored as 0, "b"
  // reaches a true 0, and "c" reaches 1. A trailing stop word has no token to pass its increment
  // to.
  const StopCase kCases[] = {
      {"gaps and trailing stop word",
       {"the", "a"},
       {{"the", 1}, {"cat", 1}, {"a", 1}, {"dog", 1}, {"the", 1}},
       {{"cat", 2, 1}, {"dog", 2, 3}}},
      {"comparison is case-sensitive",
       {"the"},
       {{"The", 1}, {"cat", 1}},
       {{"The", 1, 0}, {"cat", 1, 1}}},
      {"only stop words", {"the", "a"}, {{"the", 1}, {"a", 1}}, {}},
      {"empty list", {"the"}, {}, {}},
      // The running value is not clamped, only the stored position.
      {"zero increments clamp the stored position only",
       {"x"},
       {{"x", 0}, {"a", 0}, {"b", 1}, {"c", 1}},
       {{"a", 0, 0}, {"b", 1, 0}, {"c", 1, 1}}},
      {"increments other than 1 are summed",
       {"x"},
       {{"a", 1}, {"x", 3}, {"x", 2}, {"b", 0}, {"c", 4}},
       {{"a", 1, 0}, {"b", 5, 5}, {"c", 4, 9}}},
      // Increments and positions saturate instead of wrapping.
      {"huge increments saturate",
       {"x"},
       {{"a", kMax}, {"x", ~0ull}, {"x", 5}, {"b", 1}, {"c", 1}},
       {{"a", kMax, kMax - 1}, {"b", ~0ull, kMax}, {"c", 1, kMax}}},
  };
  for (const StopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Token> tokens;
    std::vector<Token> expected;
    for (std::size_t i = 0; i < c.input.size(); ++i) {
      // Each input token gets the position 99, which no case expects, so a position the filter
      // forgot to recompute would show. Offsets differ by token, and the keyword flag alternates.
      Token t = make_token(c.input[i].first, 10 * i, c.input[i].second,
                           /*position=*/99, /*keyword=*/i % 2 == 1);
      for (const Kept& k : c.expected) {
        // Matching by text works because a kept text occurs once in its case's input and once in
        // its expected list. A new case that repeats a kept text would add extra expected tokens.
        if (k.text == t.text) {
          // Starting from a copy of the input keeps its offsets and keyword flag in the
          // expectation, so a filter that touched them would fail.
          Token e = t;
          e.position_increment = k.increment;
          e.position = k.position;
          expected.push_back(e);
        }
      }
      tokens.push_back(std::move(t));
    }
    StopFilter(c.stop_words).apply(tokens);
    EXPECT_EQ(tokens, expected);
  }
}

TEST(StopFilterTest, RemovesKeywordTokensToo) {
  // The keyword flag protects a token from stemming, not from removal. "cat" takes over the
  // increment of "the", 1 + 1 = 2, and lands on position 1.
  std::vector<Token> tokens{make_token("the", 0, 1, 0, /*keyword=*/true),
                            make_token("cat", 4, 1, 1)};
  StopFilter({"the"}).apply(tokens);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].text, "cat");
  EXPECT_EQ(tokens[0].position_increment, 2u);
  EXPECT_EQ(tokens[0].position, 1u);
}

TEST(StopFilterTest, EmptySetLeavesTheListExactlyAsItWas) {
  // Positions that do not follow from the increments must survive as well.
  const std::vector<Token> original{make_token("the", 0, 0, 7),
                                    make_token("cat", 4, 5, 2),
                                    make_token("the", 8, 1, 0, true)};
  std::vector<Token> tokens = original;
  // Recomputing from the increments 0, 5 and 1 would give positions 0, 4 and 5 in place of 7, 2
  // and 0, so equality shows that an empty set skips the recomputation too.
  StopFilter().apply(tokens);
  EXPECT_EQ(tokens, original);
  StopFilter(std::unordered_set<std::string>{}).apply(tokens);
  EXPECT_EQ(tokens, original);
}

TEST(StopFilterTest, KeepsItsSetAsGiven) {
  // The capital in "The" has to survive: the filter does not normalize its words, which fits its
  // case-sensitive matching.
  const StopFilter filter({"The", "a"});
  EXPECT_EQ(filter.stop_words(), (std::unordered_set<std::string>{"The", "a"}));
  EXPECT_TRUE(StopFilter().stop_words().empty());
}

TEST(PorterStemFilterTest, StemsNonKeywordTokensOnly) {
  // The same word appears with and without the keyword flag, so the flag alone explains the
  // different results. The empty text checks that the stemmer copes with no characters.
  std::vector<Token> tokens{make_token("running", 0, 1, 0),
                            make_token("running", 8, 1, 1, /*keyword=*/true),
                            make_token("caresses", 16, 2, 3),
                            make_token("", 25, 1, 4)};
  std::vector<Token> expected = tokens;
  expected[0].text = "run";
  expected[2].text = "caress";
  PorterStemFilter().apply(tokens);
  EXPECT_EQ(tokens, expected);
}

TEST(AsciiFoldingFilterTest, FoldsEveryTokenIncludingKeywords) {
  // Covers a keyword, which folding does not spare, as well as plain ASCII, characters without an
  // ASCII form and an empty text; the last three have to stay as they are.
  std::vector<Token> tokens{make_token("café", 0, 1, 0),
                            make_token("naïve", 5, 1, 1, /*keyword=*/true),
                            make_token("plain", 11, 2, 3),
                            make_token("日本", 17, 1, 4),
                            make_token("", 20, 1, 5)};
  std::vector<Token> expected = tokens;
  expected[0].text = "cafe";
  expected[1].text = "naive";
  AsciiFoldingFilter().apply(tokens);
  EXPECT_EQ(tokens, expected);
}

TEST(TokenFilterTest, FiltersRunThroughTheBaseInterface) {
  const StopFilter stop({"the"});
  const PorterStemFilter stem;
  const AsciiFoldingFilter fold;
  // The array holds plain pointers to the local filters and owns none of them. Calling through
  // const TokenFilter* checks that apply is virtual and const.
  const TokenFilter* chain[] = {&stop, &stem, &fold};
  std::vector<Token> tokens{make_token("the", 0, 1), make_token("cafés", 4, 1),
                            make_token("running", 10, 1, 0, /*keyword=*/true),
                            make_token("the", 18, 1)};
  for (const TokenFilter* filter : chain) filter->apply(tokens);
  // "the" is dropped and hands its increment on, so "cafés" sits at position 1; it is stemmed to
  // "café" and then folded to "cafe". "running" is a keyword and keeps its form at position 2, and
  // the last "the" disappears.
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].text, "cafe");
  EXPECT_EQ(tokens[0].start_offset, 4u);
  EXPECT_EQ(tokens[0].position, 1u);
  EXPECT_EQ(tokens[1].text, "running");
  EXPECT_EQ(tokens[1].position, 2u);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// The stop and keyword lookup against a plain hash set: many words of every
// length up to and past the padded width, present and absent.
TEST(WordLookupTest, AgreesWithAHashSet) {
  std::mt19937 rng(5);
  // Five letters make short words likely to be in a set, while long ones are nearly always absent,
  // so random lookups give both answers.
  std::uniform_int_distribution<int> length(0, 24), letter('a', 'e');
  auto word = [&] {
    std::string w(static_cast<std::size_t>(length(rng)), 'a');
    for (char& c : w) c = static_cast<char>(letter(rng));
    return w;
  };
  // Sets of up to 64 words get a table without collisions, larger ones probe.
  for (const std::size_t count : {0u, 1u, 33u, 64u, 65u, 5000u}) {
    // Filled until it has the wanted size, since a word drawn twice does not make the set grow.
    std::unordered_set<std::string> words;
    while (words.size() < count) words.insert(word());
    // Built from sets of 0, 1, 33, 64, 65 and 5000 words: the empty set, and both sides of the
    // step from the collision-free table to probing at 64.
    const detail::WordLookup lookup(words);
    for (int i = 0; i < 20000; ++i) {
      const std::string w = word();
      // Zeroed anew for each word, so that the bytes after it are zero and nothing is left over
      // from a longer one. Words have at most 24 characters, so at least kPadded zero bytes follow
      // them in the buffer.
      char padded[64 + detail::WordLookup::kPadded] = {};
      std::memcpy(padded, w.data(), w.size());
      const bool expected = words.contains(w);
      ASSERT_EQ(lookup.contains(w), expected) << w;
      ASSERT_EQ(lookup.contains_padded(padded, w.size()), expected) << w;
    }
    // Random draws rarely hit the long words of a set, so each stored word is looked up once more
    // here.
    for (const std::string& w : words) {
      char padded[64 + detail::WordLookup::kPadded] = {};
      std::memcpy(padded, w.data(), w.size());
      ASSERT_TRUE(lookup.contains(w)) << w;
      ASSERT_TRUE(lookup.contains_padded(padded, w.size())) << w;
    }
  }
}

}  // namespace
}  // namespace kestrune
