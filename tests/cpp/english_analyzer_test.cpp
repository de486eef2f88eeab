/*
 * Runs the English analyzer end to end and compares whole tokens, or their texts and positions,
 * with hand-written results. Most tests fill an options struct, build an analyzer from it and pass
 * it one text. A removed word leaves a gap in the positions, so these show what was dropped as
 * well as what stayed. The last tests check that stemming keeps UTF-8 well formed and that a sink
 * may start another analysis while it is receiving tokens.
 */
#include "kestrune/english_analyzer.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "kestrune/tokenizer.h"
#include "test_util.h"

namespace kestrune {
namespace {

using Terms = std::vector<std::string>;

// The fields are text, start offset, end offset, position, position increment and keyword flag.
// "The" is a stop word, so "quick" carries increment 2 and lands on position 1. "fox" keeps the
// end offset 21 of "fox's": offsets span the source word, not the shortened text.
TEST(EnglishAnalyzerTest, DefaultPipeline) {
  const EnglishAnalyzer analyzer;
  const std::vector<Token> tokens =
      analyzer.analyze("The quick brown fox's jumps");
  const std::vector<Token> expected = {
      {"quick", 4, 9, 1, 2, false},
      {"brown", 10, 15, 2, 1, false},
      {"fox", 16, 21, 3, 1, false},
      {"jump", 22, 27, 4, 1, false},
  };
  EXPECT_EQ(tokens, expected);
}

TEST(EnglishAnalyzerTest, OffsetsAreUtf16IntoTheInput) {
  const EnglishAnalyzer analyzer;
  // "Ｒｕｎｓ" is fullwidth: NFKC, lower-casing and stemming give "run" but
  // the offsets still cover the four source characters.
  const std::vector<Token> tokens = analyzer.analyze("café au Ｒｕｎｓ");
  // "é" is two bytes in UTF-8 but one UTF-16 unit, so "café" ends at 4 and "au" starts at 5, not
  // 6.
  const std::vector<Token> expected = {
      {"café", 0, 4, 0, 1, false},
      {"au", 5, 7, 1, 1, false},
      {"run", 8, 12, 2, 1, false},
  };
  EXPECT_EQ(tokens, expected);
}

// One row of the options table. configure edits default-constructed options, so a row states just
// what differs from the defaults. terms and positions run in parallel, one entry of each per
// token.
struct OptionsCase {
  const char* name;
  std::function<void(EnglishAnalyzerOptions&)> configure;
  std::string input;
  Terms terms;
  std::vector<std::uint64_t> positions;
};

TEST(EnglishAnalyzerTest, Options) {
  const OptionsCase cases[] = {
      {"defaults drop every stop word",
       [](auto&) {},
       "to be or not to be",
       {},
       {}},
      {"no stop filter",
       [](auto& o) { o.stop_filter = false; },
       "The cat",
       {"the", "cat"},
       {0, 1}},
      {"custom stop words replace the defaults and are normalized",
       [](auto& o) {
         o.use_default_stop_words = false;
         // "FOX'S" is normalized to "fox", the form the token has when it is compared. With the
         // defaults replaced "the" stays at 0, and the two removed words leave "jump" at 3.
         o.stop_words = {"Quick", "FOX'S"};
       },
       "the quick fox jumps",
       {"the", "jump"},
       {0, 3}},
      {"custom stop words are ignored while the defaults are on",
       [](auto& o) { o.stop_words = {"cat"}; },
       "the cat",
       {"cat"},
       {1}},
      {"custom stop words are ignored while the filter is off",
       [](auto& o) {
         o.stop_filter = false;
         o.use_default_stop_words = false;
         o.stop_words = {"cat"};
       },
       "the cat",
       {"the", "cat"},
       {0, 1}},
      {"no stemming, folding",
       [](auto& o) {
         o.stemming = false;
         o.ascii_folding = true;
       },
       "Café Crème",
       {"cafe", "creme"},
       {0, 1}},
      {"folding runs after stemming",
       [](auto& o) { o.ascii_folding = true; },
       "naïve cafés",
       {"naiv", "cafe"},
       {0, 1}},
      {"no lower-casing: stop words are compared as written",
       [](auto& o) { o.lowercase = false; },
       "The the Cats",
       {"The", "Cat"},
       {0, 2}},
      {"no possessive stripping",
       [](auto& o) {
         o.english_possessive = false;
         o.stemming = false;
       },
       "John's",
       {"john's"},
       {0}},
      {"NFKC off keeps compatibility characters",
       [](auto& o) {
         // Lower-casing is still on, so the fullwidth capitals become fullwidth small letters,
         // while the ligature is not split into "fi".
         o.unicode_normalization = false;
         o.stemming = false;
       },
       "ﬁne ＡＢ",
       {"ﬁne", "ａｂ"},
       {0, 1}},
      {"all flags off give the tokenizer's tokens",
       [](auto& o) {
         o = EnglishAnalyzerOptions{false, false, false, false, false,
                                    false, false, {},    {}};
       },
       "The Fox's RUNNING",
       {"The", "Fox's", "RUNNING"},
       {0, 1, 2}},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EnglishAnalyzerOptions options;
    c.configure(options);
    const EnglishAnalyzer analyzer(options);
    const std::vector<Token> tokens = analyzer.analyze(c.input);
    EXPECT_EQ(texts(tokens), c.terms);
    std::vector<std::uint64_t> positions;
    for (const Token& t : tokens) positions.push_back(t.position);
    EXPECT_EQ(positions, c.positions);
  }
}

TEST(EnglishAnalyzerTest, StemExclusionMarksKeywords) {
  EnglishAnalyzerOptions options;
  // "Running's" is normalized to "running" and so protects both "running" and "RUNNING". "jumped"
  // is not in the set and is stemmed to "jump".
  options.stem_exclusion_set = {"Jumps", "THE", "Running's"};
  const EnglishAnalyzer analyzer(options);
  const std::vector<Token> tokens =
      analyzer.analyze("the jumps running jumped RUNNING");
  // "the" is removed: stop words go before keywords are marked.
  ASSERT_EQ(texts(tokens), (Terms{"jumps", "running", "jump", "running"}));
  EXPECT_TRUE(tokens[0].keyword);
  EXPECT_TRUE(tokens[1].keyword);
  EXPECT_FALSE(tokens[2].keyword);
  EXPECT_TRUE(tokens[3].keyword);
}

TEST(EnglishAnalyzerTest, KeywordsAreStillFolded) {
  EnglishAnalyzerOptions options;
  options.ascii_folding = true;
  options.stem_exclusion_set = {"cafés"};
  const EnglishAnalyzer analyzer(options);
  const std::vector<Token> tokens = analyzer.analyze("Cafés");
  ASSERT_EQ(tokens.size(), 1u);
  // The final "s" shows that stemming was skipped, since "cafés" would otherwise lose it; the
  // plain "e" shows that folding still ran.
  EXPECT_EQ(tokens[0].text, "cafes");
  EXPECT_TRUE(tokens[0].keyword);
}

TEST(EnglishAnalyzerTest, NormalizeDoesNotTokenizeOrStem) {
  const EnglishAnalyzer analyzer;
  EXPECT_EQ(analyzer.normalize("The Cat's ÉCOLE"), "the cat's école");
  EXPECT_EQ(analyzer.normalize("ﬁne RUNNING"), "fine running");
  EnglishAnalyzerOptions options;
  options.ascii_folding = true;
  EXPECT_EQ(EnglishAnalyzer(options).normalize("Crème Brûlée"), "creme brulee");
  options = EnglishAnalyzerOptions{false, false, false, false, false,
                                   false, false, {},    {}};
  const std::string bad = "A\xFF";
  // With every flag off the bytes come back as given: 0xFF is not replaced by U+FFFD.
  EXPECT_EQ(EnglishAnalyzer(options).normalize(bad), bad);
}

TEST(EnglishAnalyzerTest, DefaultStopWords) {
  const auto& words = EnglishAnalyzer::default_stop_words();
  EXPECT_EQ(words.size(), 33u);
  // Equal addresses mean that both calls return the same set, not copies of it.
  EXPECT_EQ(&words, &EnglishAnalyzer::default_stop_words());
  for (const char* w : {"a", "into", "such", "their", "with", "will"}) {
    EXPECT_TRUE(words.contains(w)) << w;
  }
  // Lookup is exact and the words are lower-case, so a caller has to lower-case first.
  EXPECT_FALSE(words.contains("The"));
}

TEST(EnglishAnalyzerTest, MixedLine) {
  // "It's" loses its possessive and then is the stop word "it"; a plural
  // possessive's apostrophe is not part of the word; "ß" is two consonant
  // bytes to the stemmer.
  const EnglishAnalyzer analyzer;
  const std::string text = "It's the DOGS' ﬁrst Straße: naïve 12:30 a1:b2";
  const std::vector<Token> tokens = analyzer.analyze(text);
  EXPECT_EQ(texts(tokens),
            (Terms{"dog", "first", "straß", "naïv", "12", "30", "a1:b2"}));
  // "It's" at 0 and "the" at 1 are both removed, which leaves "dog" at 2 as the first token.
  EXPECT_EQ(tokens.front().position, 2u);
  for (const Token& t : tokens) EXPECT_TRUE(is_well_formed_utf8(t.text));
}

TEST(EnglishAnalyzerTest, NonAsciiDoubledBytesStemToWellFormedUtf8) {
  const EnglishAnalyzer analyzer;
  // U+0924 is E0 A4 A4: its last two bytes are equal.
  EXPECT_EQ(analyzer.analyze_terms("aतed aतing aतs"),
            (Terms{"aत", "aत", "aत"}));
  for (const char* word : {"bततed", "ññed", "ззing", "ßßing", "ااed"}) {
    for (const std::string& term : analyzer.analyze_terms(word)) {
      EXPECT_TRUE(is_well_formed_utf8(term)) << word;
    }
  }
}

// A sink may analyse other texts on the same thread while it receives the
// tokens of one (a Python finalizer run by an allocation in a sink can):
// both analyses must come out whole. The texts need ICU, whose iterator is
// kept per thread, and ill-formed bytes take the decoding path too.
class AnalysingSink final : public TokenSink {
 public:
  // The analyzer is held by reference and must outlive the sink.
  AnalysingSink(const EnglishAnalyzer& analyzer, std::string inner)
      : analyzer_(analyzer), inner_(std::move(inner)) {}

  void add(const TokenView& token) override {
    // The text goes into an owned string before the nested analysis starts, so the recorded term
    // cannot change with whatever that analysis overwrites.
    terms.emplace_back(token.text);
    inner_terms.push_back(analyzer_.analyze_terms(inner_));
  }

  std::vector<std::string> terms;
  std::vector<std::vector<std::string>> inner_terms;

 private:
  const EnglishAnalyzer& analyzer_;
  std::string inner_;
};

TEST(EnglishAnalyzerTest, SinksMayAnalyseOtherTextsMeanwhile) {
  const EnglishAnalyzer analyzer;
  const std::string outer =
      "Caf\xC3\xA9s na\xC3\xAFve se\xC3\xB1oritas\xE2\x80\x99 "
      "r\xC3\xA9sum\xC3\xA9s \xE6\x9D\xB1\xE4\xBA\xAC and \xFF bad "
      "bytes, then plain words";
  // The literal is split after \x9F and \xBC because a hex escape takes in every hex digit that
  // follows, and "e" and "b" are hex digits. The lone \xC3 is a lead byte without its
  // continuation.
  const std::string inner =
      "Stra\xC3\x9F" "e \xC3\xBC" "ber \xE4\xB8\xAD\xE6\x96\x87 \xC3 x";
  AnalysingSink sink(analyzer, inner);
  analyzer.analyze_into(outer, sink);
  // The reference is a second run of the same text with nothing nested in it.
  EXPECT_EQ(sink.terms, analyzer.analyze_terms(outer));
  ASSERT_EQ(sink.inner_terms.size(), sink.terms.size());
  for (const auto& terms : sink.inner_terms) {
    EXPECT_EQ(terms, analyzer.analyze_terms(inner));
  }
}

}  // namespace
}  // namespace kestrune
