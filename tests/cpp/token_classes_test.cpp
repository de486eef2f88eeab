// Copyright kestrune authors.
//
// Token classes of the pipeline tokenizer: a table of texts with the tokens
// expected (fixed here, so that the same table checks every ICU release),
// how the filters treat class tokens, and the tokenizer against a plain
// reference on random texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kestrune/english_analyzer.h"
#include "kestrune/pipeline.h"
#include "kestrune/pipeline_filters.h"
#include "test_util.h"
#include "token_classes_reference.h"

namespace kestrune {
namespace {

using reference::ClassedToken;

// The flags are given by position, so this line depends on the member order of TokenClasses. A
// flag added at the end of the struct would keep its default here, and the table test would not
// turn it on.
constexpr TokenClasses kAll{true, true, true, true, true};
constexpr auto W = TokenClass::WORD;
constexpr auto URL = TokenClass::URL;
constexpr auto MAIL = TokenClass::EMAIL;
constexpr auto AT = TokenClass::MENTION;
constexpr auto TAG = TokenClass::HASHTAG;
constexpr auto EMO = TokenClass::EMOJI;

// Holds no offsets. The table fixes text and class, and ExpectOffsetsMatch checks the offsets by
// slicing the source text.
struct Expected {
  std::string text;
  TokenClass kind;
};

struct Case {
  std::string text;
  std::vector<Expected> tokens;
};

// Every token's text must be the UTF-16 units [start, end) of the text.
void ExpectOffsetsMatch(const std::string& text,
                        const std::vector<ClassedToken>& tokens) {
  for (const ClassedToken& t : tokens) {
    // Offsets count UTF-16 units, not bytes or code points. In "ok\U0001F44D\U0001F44D" the words
    // end at unit 2 and an emoji takes two units, so the second emoji is [4, 6) although its bytes
    // are [6, 10).
    EXPECT_EQ(reference::utf16_slice(text, t.start, t.end), t.text) << text;
  }
}

TEST(TokenClassesTest, TableOfTexts) {
  const std::vector<Case> cases = {
      // URLs: sentence punctuation and unopened brackets stay outside.
      {"Visit https://example.com/path?q=1&r=2#top.",
       {{"Visit", W}, {"https://example.com/path?q=1&r=2#top", URL}}},
      {"(see http://en.wikipedia.org/wiki/Foo_(bar)) now",
       {{"see", W}, {"http://en.wikipedia.org/wiki/Foo_(bar)", URL},
        {"now", W}}},
      {"www.example.org/docs, then FTP://[::1]:21/x",
       {{"www.example.org/docs", URL}, {"then", W}, {"FTP://[::1]:21/x", URL}}},
      {"https://de.wikipedia.org/wiki/K\u00e4se\u3002",
       {{"https://de.wikipedia.org/wiki/K\u00e4se", URL}}},
      {"go to http:// or www.x now", {{"go", W}, {"to", W}, {"http", W},
                                      {"or", W}, {"www.x", W}, {"now", W}}},
      {"xhttp://example.com", {{"xhttp", W}, {"example.com", W}}},
      // E-mail addresses.
      {"mail john.smith+tag@mail.example.co.uk.",
       {{"mail", W}, {"john.smith+tag@mail.example.co.uk", MAIL}}},
      {"user@localhost a..b@x.com", {{"user", W}, {"localhost", W},
                                     {"a", W}, {"b@x.com", MAIL}}},
      {"a@b.9c x@y.io\u00e9", {{"a", W}, {"b", W}, {"9c", W}, {"x", W},
                               {"y.io\u00e9", W}}},
      // Mentions: at a word start only; fediverse handles whole.
      {"thanks @alice and @bob_2!",
       {{"thanks", W}, {"@alice", AT}, {"and", W}, {"@bob_2", AT}}},
      {"@alice@example.social hi email@me",
       {{"@alice@example.social", AT}, {"hi", W}, {"email", W}, {"me", W}}},
      {"@ home @@x", {{"home", W}, {"@x", AT}}},
      // Hashtags: not all digits; letters of any script.
      {"#100DaysOfCode #1 #caf\u00e9 #\u65e5\u672c C# F#.",
       {{"#100DaysOfCode", TAG}, {"1", W}, {"#caf\u00e9", TAG},
        {"#\u65e5\u672c", TAG}, {"C", W}, {"F", W}}},
      {"#tag's #a_b", {{"#tag", TAG}, {"s", W}, {"#a_b", TAG}}},
      // Emoji: modifiers, joins, flags, keycaps, tag sequences.
      {"ok\U0001F44D\U0001F44D", {{"ok", W}, {"\U0001F44D", EMO},
                                  {"\U0001F44D", EMO}}},
      {"hi \U0001F44B\U0001F3FB there",
       {{"hi", W}, {"\U0001F44B\U0001F3FB", EMO}, {"there", W}}},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467 "
       "\U0001F3F3\uFE0F\u200D\U0001F308",
       {{"\U0001F468\u200D\U0001F469\u200D\U0001F467", EMO},
        {"\U0001F3F3\uFE0F\u200D\U0001F308", EMO}}},
      {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA",
       {{"\U0001F1EB\U0001F1F7", EMO}, {"\U0001F1E9\U0001F1EA", EMO}}},
      {"1\uFE0F\u20E3 #\uFE0F\u20E3 *\u20E3 room 12\u20E3",
       {{"1\uFE0F\u20E3", EMO}, {"#\uFE0F\u20E3", EMO}, {"*\u20E3", EMO},
        {"room", W}, {"1", W}, {"2\u20E3", EMO}}},
      {"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074"
       "\U000E007F!",
       {{"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074"
         "\U000E007F",
         EMO}}},
      // Shown as text unless asked: no token.
      {"I \u2764 NY \u2764\uFE0F \u00a9 2024 \u263A\uFE0E",
       {{"I", W}, {"NY", W}, {"\u2764\uFE0F", EMO}, {"2024", W}}},
      // Ill-formed UTF-8 starts a word; class tokens stay well-formed.
      {"\xFF@bob \xE2\x80#x\xF0\x9F\x91",
       {{"@bob", AT}, {"#x", TAG}}},
      {"Ping @dev: see https://x.io/a, mail a@b.io #ship \U0001F680",
       {{"Ping", W}, {"@dev", AT}, {"see", W}, {"https://x.io/a", URL},
        {"mail", W}, {"a@b.io", MAIL}, {"#ship", TAG},
        {"\U0001F680", EMO}}},
  };
  // The filter list is empty, so nothing after the tokenizer can alter texts or classes. The
  // length limit of 255 is far above the longest token in the table, which keeps length fallback
  // out of this test.
  const Pipeline pipeline({255, kAll}, {});
  for (const Case& c : cases) {
    const std::vector<ClassedToken> got =
        reference::tokenizer_output(pipeline, c.text);
    // Copies the two fields the table knows about. The full tokens stay in got for the offset
    // check below.
    std::vector<Expected> seen;
    for (const ClassedToken& t : got) seen.push_back({t.text, t.kind});
    // This has to be an ASSERT: the loop below indexes c.tokens by positions in seen, and would
    // read past its end if the tokenizer gave more tokens than expected.
    ASSERT_EQ(seen.size(), c.tokens.size()) << c.text;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].text, c.tokens[i].text) << c.text;
      EXPECT_EQ(seen[i].kind, c.tokens[i].kind) << c.text << " " << seen[i].text;
    }
    ExpectOffsetsMatch(c.text, got);
  }
}

TEST(TokenClassesTest, OnlyTheClassesAskedFor) {
  // One candidate for each of the five classes, separated by spaces, so that turning a class on or
  // off changes its own part of the result and no other.
  const std::string text = "@a #b c@d.io http://e.io \U0001F600";
  auto kinds = [&](TokenClasses classes) {
    std::vector<std::string> out;
    for (const ClassedToken& t : reference::tokenizer_output(
             Pipeline({255, classes}, {}), text)) {
      // Class tokens are put in angle brackets, so a single list of strings checks text and class
      // together. The mention shows as "<@a>", and the word left when mentions are off shows as
      // "a".
      out.push_back(t.kind == W ? t.text : "<" + t.text + ">");
    }
    return out;
  };
  EXPECT_EQ(kinds({.hashtag = true}),
            (std::vector<std::string>{"a", "<#b>", "c", "d.io", "http",
                                      "e.io"}));
  // Designated initializers must follow the declaration order of the struct, so email has to come
  // before emoji here.
  EXPECT_EQ(kinds({.email = true, .emoji = true}),
            (std::vector<std::string>{"a", "b", "<c@d.io>", "http", "e.io",
                                      "<\U0001F600>"}));
  EXPECT_EQ(kinds({.url = true, .mention = true}),
            (std::vector<std::string>{"<@a>", "b", "c", "d.io",
                                      "<http://e.io>"}));
}

TEST(TokenClassesTest, LongerThanTheMaximumIsWords) {
  const Pipeline pipeline({14, kAll}, {});
  EXPECT_EQ(texts(pipeline.analyze("http://a.io/b https://example.com/x")),
            (std::vector<std::string>{"http://a.io/b", "https", "example.com",
                                      "x"}));
  // Its "@"s separate words on every ICU release.
  EXPECT_EQ(texts(pipeline.analyze("@somebody_longer x@y.example.org")),
            (std::vector<std::string>{"somebody_longe", "r", "x",
                                      "y.example.org"}));
}

// Filters that reshape words leave class tokens alone; those that map
// characters or compare word lists treat them as words.
TEST(TokenClassesTest, ThroughTheFilters) {
  StemFilterOptions stem;
  // With the original kept, a word that stemming changes gives two tokens, the stem first. The
  // length and n-gram filters after it then see both.
  stem.keep_original = true;
  const Pipeline pipeline(
      {255, kAll},
      {std::make_shared<NormalizeFilter>(),
       std::make_shared<StopFilter>(std::unordered_set<std::string>{
           "the", "#skip"}),
       std::make_shared<StemFilter>(stem), std::make_shared<LengthFilter>(4, 40),
       std::make_shared<AsciiFoldingFilter>(),
       std::make_shared<EdgeNGramFilter>(4, 5)});
  const std::string text =
      "The Runs HTTPS://Example.com/Running's #Running #Skip "
      "@Running \u00a9\uFE0F Caf\u00e9s";
  EXPECT_EQ(texts(pipeline.analyze(text)),
            (std::vector<std::string>{
                "runs", "https://example.com/running's", "#running",
                "@running", "\u00a9\uFE0F", "cafe", "cafe", "cafes"}));
  // The staged path classifies the tokens it is handed.
  std::vector<Token> staged = pipeline.create_tokens(text);
  // Filters the vector in place, so staged holds the final tokens afterwards. Comparing whole
  // tokens catches differences that a list of texts would hide.
  pipeline.apply_token_filters(staged);
  EXPECT_EQ(staged, pipeline.analyze(text));
}

TEST(TokenClassesTest, AgreeWithTheReferenceOnRandomTexts) {
  static const std::vector<std::string> pieces = {
      "word ", "Word", "http://", "https://", "www.", "example", ".com",
      "/path", "?q=1", "#frag", ")", "(", ".", ",", "@", "#", "_", "a.b",
      "-", "+", "1", "42", " ", "\n", "\u00e9", "\u65e5", "\u2019", "'s",
      "\U0001F44D", "\U0001F3FD", "\u200D", "\uFE0F", "\u20E3",
      "\U0001F1EB", "\u2764", "\U000E0067", "\U000E007F", "\U0001F3F4",
      "\xFF", "\xE2\x80", "\xF0\x9F", "\u0301", ":", "x:y"};
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may draw other values under a different one.
  std::mt19937 rng(20);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  // Starts at 1, so at least one class is on in each round.
  std::uniform_int_distribution<int> mask(1, 31);
  std::uniform_int_distribution<int> max_length(1, 40);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // A drawn length of 0 leaves the text empty, so empty input is tested as well.
    for (std::size_t k = length(rng); k > 0; --k) text += pieces[pick(rng)];
    const int m = mask(rng);
    // Each bit of the mask sets one flag by position: 5 is binary 00101 and turns on the first and
    // the third.
    const TokenClasses classes{(m & 1) != 0, (m & 2) != 0, (m & 4) != 0,
                               (m & 8) != 0, (m & 16) != 0};
    // Odd rounds use 255, which lets long class tokens through; even rounds draw a limit from 1 to
    // 40 to reach the fallback to words.
    const std::uint64_t max = i % 2 ? 255 : max_length(rng);
    const Pipeline pipeline({max, classes}, {});
    const std::vector<ClassedToken> got =
        reference::tokenizer_output(pipeline, text);
    ASSERT_EQ(got, reference::class_tokens(text, classes, max)) << text;
    ExpectOffsetsMatch(text, got);
    for (const ClassedToken& t : got) {
      // Words are left out of this check, because the rule that no token holds broken UTF-8 is
      // made for class tokens.
      if (t.kind != W) {
        ASSERT_TRUE(is_well_formed_utf8(t.text)) << text;
      }
    }
    // With no filters to run, the staged call and the full analysis have to give identical tokens.
    ASSERT_EQ(pipeline.create_tokens(text), pipeline.analyze(text)) << text;
  }
}

TEST(TokenClassesTest, ClassesTurnTheFusedEnglishLoopOff) {
  const EnglishAnalyzer english;
  // The filters are the English ones, but with a class on, a mention has to survive them: "the" is
  // removed, "@Runners" is lower-cased without being stemmed, and "running" becomes "run".
  const Pipeline with_classes({255, {.mention = true}}, english.filters());
  EXPECT_EQ(texts(with_classes.analyze("the @Runners running")),
            (std::vector<std::string>{"@runners", "run"}));
  const Pipeline readme({255, {.url = true, .mention = true, .emoji = true}},
                        english.filters());
  // The thumb and its skin tone modifier have to come out as one term, and the URL keeps its path,
  // lower-cased.
  EXPECT_EQ(readme.analyze_terms(
                "Thanks @Ana! Running https://x.io/Docs \U0001F44D\U0001F3FD"),
            (std::vector<std::string>{"thank", "@ana", "run",
                                      "https://x.io/docs",
                                      "\U0001F44D\U0001F3FD"}));
}

}  // namespace
}  // namespace kestrune
