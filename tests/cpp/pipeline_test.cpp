// Copyright kestrune authors.
//
// Pipeline: composed like the English analyzer it gives the analyzer's
// tokens (through the fused English steps and through the filters' own
// process()); each further filter against a plain reference on random text.

#include "kestrune/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrune/english_analyzer.h"
#include "kestrune/pipeline_filters.h"
#include "kestrune/porter_stemmer.h"
#include "test_util.h"

namespace kestrune {
namespace {

using Filters = Pipeline::Filters;

// Builds texts of 0 to 20 random pieces joined without a separator, so pieces that lack a trailing
// space fuse into new words: "the" and "cats " give "thecats ". A text may be empty. The seed
// fixes the sequence for a given standard library, so a failure can be repeated.
std::vector<std::string> RandomTexts(std::uint32_t seed, int count) {
  static const std::vector<std::string> pieces = {
      "The ",       "the",        "cats ",      "Running",   "running ",
      "fox's ",     "FOX'S ",     "Jumps",      "eugene ",   "stations ",
      "caf\u00e9",  "\u00c9cole ", "John\u2019s ", "\uff2a\uff4f", "na\u00efve ",
      "\u00fcber",  "\u0441\u043b\u043e\u0432\u043e ", "\xF0\x9F\x98\x80",
      "a1:b2 ",     "12:30 ",     "__init__ ",  "x86s ",     "'s ",
      " ",          ", ",         ". ",         "\n",        "-",
      "\xFF",       "@user ",     "is ",        "and ",      "generously ",
      std::string(70, 'q') + "ing ",           std::string(300, 'x')};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> length(0, 20);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    std::string text;
    for (std::size_t k = length(rng); k > 0; --k) text += pieces[pick(rng)];
    texts.push_back(text);
  }
  return texts;
}

std::vector<std::string> CorpusLines(const char* file, std::size_t every) {
  std::ifstream in(std::filesystem::path(KESTRUNE_SOURCE_DIR) / ".." /
                       "shared" / "corpora" / file,
                   std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; std::getline(in, line); ++i) {
    if (i % every == 0) lines.push_back(line);
  }
  return lines;
}

// Each variant switches a different group of steps, and 0 falls through to the plain defaults. A
// new case also needs a higher loop bound in the test that walks the variants.
EnglishAnalyzerOptions Options(int variant) {
  EnglishAnalyzerOptions o;
  switch (variant) {
    case 1:
      o.ascii_folding = true;
      o.stem_exclusion_set = {"Running", "cats"};
      break;
    case 2:
      o.unicode_normalization = false;
      o.stop_filter = false;
      o.stemming = false;
      break;
    case 3:
      o.lowercase = false;
      // Needed for the custom list to count, as it is ignored while the defaults are on. Without
      // lower-casing, "The" is dropped here but "the" stays.
      o.use_default_stop_words = false;
      o.stop_words = {"The", "is"};
      break;
    case 4:
      o.english_possessive = false;
      o.lowercase = false;
      o.unicode_normalization = false;
      break;
    default:
      break;
  }
  return o;
}

// A filter the pipeline cannot fuse with the English steps: the chain then
// runs every filter's process().
Filters Unfused(Filters filters) {
  // The range covers every possible length, so the extra filter drops nothing and the tokens must
  // stay the same. The list was taken by value, so the caller's filters are not changed.
  filters.push_back(std::make_shared<LengthFilter>(0, UINT64_MAX));
  return filters;
}

// Compares the analyzer with three routes through the same filters: the fused pipeline, the
// unfused chain, and the chain run by hand in stages. The comparison covers offsets, increments
// and keyword flags as well as text.
TEST(PipelineTest, EnglishFiltersGiveTheAnalyzersTokens) {
  std::vector<std::string> texts = RandomTexts(20, 400);
  for (const char* file : {"en-prose-5mb.txt", "multilingual-2mb.txt"}) {
    const std::vector<std::string> lines = CorpusLines(file, 400);
    texts.insert(texts.end(), lines.begin(), lines.end());
  }
  for (int variant = 0; variant < 5; ++variant) {
    SCOPED_TRACE(variant);
    const EnglishAnalyzer analyzer(Options(variant));
    const Pipeline fused({}, analyzer.filters());
    const Pipeline chained({}, Unfused(analyzer.filters()));
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      const std::vector<Token> expected = analyzer.analyze(text);
      ASSERT_EQ(fused.analyze(text), expected);
      ASSERT_EQ(chained.analyze(text), expected);
      // The staged path: tokens, then the filters over the list.
      std::vector<Token> staged = chained.create_tokens(text);
      chained.apply_token_filters(staged);
      // Filters that drop tokens change the increments of later ones, so positions are derived
      // again from the increments before the lists are compared.
      Analyzer::recompute_positions(staged);
      ASSERT_EQ(staged, expected);
      ASSERT_EQ(chained.normalize(text), analyzer.normalize(text));
    }
  }
}

// The tokens of `text` after normalization only: what the filters under
// test receive.
std::vector<Token> Normalized(const std::string& text) {
  return Pipeline({}, {std::make_shared<NormalizeFilter>()}).analyze(text);
}

// Keeps the tokens `keep` accepts, carrying the increments of the others.
template <typename Keep>
std::vector<Token> Kept(const std::vector<Token>& tokens, Keep keep) {
  // A dropped token's increment is added to the next kept one. For "the cat" without "the", "cat"
  // goes from increment 1 to 2 and so stays at position 1. Increments dropped after the last kept
  // token are lost. Calls can be nested, since a later pass adds to increments that already hold
  // earlier gaps.
  std::vector<Token> out;
  std::uint64_t pending = 0;
  for (Token t : tokens) {
    if (!keep(t)) {
      pending += t.position_increment;
      continue;
    }
    t.position_increment += pending;
    pending = 0;
    out.push_back(t);
  }
  Analyzer::recompute_positions(out);
  return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "café" has five bytes, one of
// them a continuation, which gives 4. The input has to be well formed.
std::uint64_t CodePoints(const std::string& s) {
  std::uint64_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(PipelineTest, StemOverridesAndKeepOriginalMatchAPlainReference) {
  // An override is final and is not stemmed again: "feline" would otherwise end as "felin".
  // Mapping "eugene" to itself shields it from the stemmer, which would give "eugen".
  const std::map<std::string, std::string> table = {
      {"running", "runner"}, {"eugene", "eugene"}, {"cats", "feline"}};
  for (const bool keep_original : {false, true}) {
    StemFilterOptions options;
    options.overrides.insert(table.begin(), table.end());
    options.keep_original = keep_original;
    const Pipeline pipeline({}, {std::make_shared<NormalizeFilter>(),
                                 std::make_shared<StemFilter>(options)});
    for (const std::string& text : RandomTexts(21, 300)) {
      std::vector<Token> expected;
      for (const Token& t : Normalized(text)) {
        const auto it = table.find(t.text);
        Token stem = t;
        stem.text = it != table.end() ? it->second : detail::porter_stem(t.text);
        expected.push_back(stem);
        // The original follows its stem with increment 0, so both share a position: "stations"
        // gives "station" and then "stations". When the stem equals the word, a second token would
        // only be a duplicate, so none is added.
        if (keep_original && stem.text != t.text) {
          Token original = t;
          original.position_increment = 0;
          expected.push_back(original);
        }
      }
      Analyzer::recompute_positions(expected);
      ASSERT_EQ(pipeline.analyze(text), expected) << text;
    }
  }
}

TEST(PipelineTest, KeepOriginalExample) {
  StemFilterOptions options;
  options.keep_original = true;
  const Pipeline pipeline({}, {std::make_shared<NormalizeFilter>(),
                               std::make_shared<StemFilter>(options)});
  const std::vector<Token> tokens = pipeline.analyze("Eugene sat");
  ASSERT_EQ(texts(tokens), (std::vector<std::string>{"eugen", "eugene", "sat"}));
  EXPECT_EQ(tokens[1].position, 0u);
  EXPECT_EQ(tokens[1].position_increment, 0u);
  EXPECT_EQ(tokens[1].start_offset, 0u);
  EXPECT_EQ(tokens[1].end_offset, 6u);
  EXPECT_EQ(tokens[2].position, 1u);
}

TEST(PipelineTest, LengthAndEdgeNGramsMatchAPlainReference) {
  const Pipeline length({}, {std::make_shared<NormalizeFilter>(),
                             std::make_shared<StopFilter>(
                                 EnglishAnalyzer::default_stop_words()),
                             std::make_shared<LengthFilter>(2, 5)});
  const Pipeline grams({}, {std::make_shared<NormalizeFilter>(),
                            std::make_shared<EdgeNGramFilter>(2, 4)});
  for (const std::string& text : RandomTexts(22, 300)) {
    SCOPED_TRACE(text);
    const std::vector<Token> base = Normalized(text);
    const std::vector<Token> stopped = Kept(base, [](const Token& t) {
      return !EnglishAnalyzer::default_stop_words().contains(t.text);
    });
    // The reference applies the two filters one after the other, so a gap left by a stop word must
    // also survive the removal of the next token for its length.
    ASSERT_EQ(length.analyze(text),
              Kept(stopped, [](const Token& t) {
                     const std::uint64_t n = CodePoints(t.text);
                     return n >= 2 && n <= 5;
                   }));
    std::vector<Token> expected;
    std::uint64_t pending = 0;
    for (const Token& t : base) {
      // Despite its type this holds byte offsets, one for the start of each code point, so that
      // prefixes are cut between characters. "café" gives 0, 1, 2, 3.
      const std::u32string cps = [&] {
        std::u32string out;
        for (std::size_t i = 0; i < t.text.size(); ++i) {
          if ((static_cast<unsigned char>(t.text[i]) & 0xC0) != 0x80) {
            out.push_back(static_cast<char32_t>(i));
          }
        }
        return out;
      }();
      // A token shorter than the smallest gram yields nothing, and its increment passes to the
      // next token that yields some.
      if (cps.size() < 2) {
        pending += t.position_increment;
        continue;
      }
      for (std::size_t k = 2; k <= 4 && k <= cps.size(); ++k) {
        Token g = t;
        // cps[k] is where the code point after the prefix begins. For "café", k = 2 cuts at byte 2
        // and gives "ca"; k = 4 equals the count, so the whole text is taken.
        g.text = t.text.substr(0, k < cps.size() ? cps[k] : t.text.size());
        // Only the first gram moves the position. In "a cat", "a" is too short, so "ca" gets
        // increment 2 and "cat" gets 0, and both sit at position 1. Each gram keeps the offsets of
        // the full token.
        g.position_increment = k == 2 ? t.position_increment + pending : 0;
        expected.push_back(g);
      }
      pending = 0;
    }
    Analyzer::recompute_positions(expected);
    ASSERT_EQ(grams.analyze(text), expected);
  }
}

TEST(PipelineTest, SnowballStemmers) {
  const std::vector<std::string> languages = StemFilter::snowball_languages();
  // Snowball support depends on the build, so an empty language list skips the test instead of
  // failing it.
  if (languages.empty()) GTEST_SKIP() << "built without libstemmer";
  EXPECT_NE(std::find(languages.begin(), languages.end(), "english"),
            languages.end());
  StemFilterOptions porter2;
  porter2.stemmer = "porter2";
  // Porter2 and the classic Porter differ on these.
  EXPECT_EQ(StemFilter(porter2).stem("generously"), "generous");
  EXPECT_EQ(StemFilter().stem("generously"), "gener");
  StemFilterOptions french;
  french.stemmer = "snowball:french";
  const Pipeline pipeline({}, {std::make_shared<NormalizeFilter>(),
                               std::make_shared<StemFilter>(french)});
  EXPECT_EQ(pipeline.analyze_terms("Continuellement les chevaux"),
            (std::vector<std::string>{"continuel", "le", "cheval"}));
}

// Stage 0 reports the tokenizer's output and stage n the result of the nth filter. The expected
// order shows that one token passes through all its stages before the next one starts, and that a
// dropped token is not reported again.
TEST(PipelineTest, ObserverSeesEveryStage) {
  const EnglishAnalyzer analyzer;
  const Pipeline pipeline({}, analyzer.filters());
  struct Recorder final : PipelineObserver {
    void passed(std::size_t stage, const TokenBuffer& t) override {
      // Copying the text at once keeps it as it stood at this stage, before later filters change
      // it.
      seen.push_back(std::to_string(stage) + ":" + std::string(t.text()));
    }
    void dropped(std::size_t stage, const TokenBuffer& t) override {
      seen.push_back(std::to_string(stage) + ":-" + std::string(t.text()));
    }
    std::vector<std::string> seen;
  } recorder;
  const std::vector<Token> tokens =
      pipeline.analyze_observed("The Cats", recorder);
  EXPECT_EQ(tokens, analyzer.analyze("The Cats"));
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"0:The", "1:the", "2:-the",
                                                     "0:Cats", "1:cats",
                                                     "2:cats", "3:cat"}));
}

TEST(PipelineTest, ConstructionErrors) {
  // Returns the exception's text, or "no error" if construction succeeds. Only
  // std::invalid_argument is caught, so another exception type escapes and fails the test.
  const auto message = [](auto make) {
    try {
      make();
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([] { LengthFilter(3, 2); }),
            "length filter min must not exceed max");
  // Zero is refused here even though it does not exceed max, while LengthFilter accepts a minimum
  // of zero.
  EXPECT_EQ(message([] { EdgeNGramFilter(0, 2); }),
            "edge n-gram min must be greater than zero");
  EXPECT_EQ(message([] { EdgeNGramFilter(3, 2); }),
            "edge n-gram min must not exceed max");
  EXPECT_EQ(message([] { StemFilter({"snowball:klingon", {}, false}); }),
            "unknown stemmer: snowball:klingon");
  EXPECT_EQ(message([] { Pipeline({}, {nullptr}); }),
            "pipeline filter must not be null");
  EXPECT_EQ(message([] { Pipeline({0, {}}, {}); }),
            "standard tokenizer max token length must be greater than zero");
}

}  // namespace
}  // namespace kestrune
