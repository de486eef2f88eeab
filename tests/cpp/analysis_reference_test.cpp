// The analyzer's one-pass pipeline (word scanner, per-token buffers, word
// lookups, the stem memo, cached transliterator) against a straightforward
// reference built from the plain pieces: ICU alone for word breaks, the
// UTF-16 normalization helpers, hash-set lookups, porter_stem and a fresh
// transliterator per token. Random texts and real corpus lines, several
// option sets.

#include "analysis_reference.h"

#include <gtest/gtest.h>
#include <unicode/translit.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ascii.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/normalization.h"
#include "kestrune/porter_stemmer.h"
#include "normalize_in_place.h"
#include "standard_tokenizer.h"
#include "test_util.h"
#include "unicode.h"

namespace kestrune {
namespace {

// The whole folding chain as one rule-based transliterator.
std::unique_ptr<icu::Transliterator> NewFoldingChain() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> chain(
      icu::Transliterator::createInstance(
          "NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII; NFC", UTRANS_FORWARD,
          status));
  EXPECT_TRUE(U_SUCCESS(status) && chain);
  return chain;
}

std::string FoldByChain(icu::Transliterator& chain, const std::string& text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  chain.transliterate(s);
  std::string out;
  s.toUTF8String(out);
  return out;
}

// A fresh transliterator per distinct token (hundreds of microseconds each,
// so each distinct token is folded once per test run).
std::string FoldWithFreshTransliterator(const std::string& text) {
  static std::unordered_map<std::string, std::string> folded;
  if (const auto it = folded.find(text); it != folded.end()) return it->second;
  const std::string out = FoldByChain(*NewFoldingChain(), text);
  folded.emplace(text, out);
  return out;
}

// The pipeline as its stages describe it, one plain step at a time.
std::vector<Token> Reference(const std::string& text,
                             const EnglishAnalyzerOptions& o) {
  return reference::analyze(text, o, FoldWithFreshTransliterator);
}

std::vector<EnglishAnalyzerOptions> OptionSets() {
  std::vector<EnglishAnalyzerOptions> sets(7);
  sets[1].ascii_folding = true;
  sets[2].stemming = false;
  sets[2].lowercase = false;
  sets[3].unicode_normalization = false;
  sets[3].english_possessive = false;
  sets[3].stem_exclusion_set = {"Running", "caf\xC3\xA9", "ab"};
  sets[4].use_default_stop_words = false;
  sets[4].stop_words = {"Dog", "\xC3\xA9t\xC3\xA9", "a",
                        "verylongstopwordover16"};
  sets[4].stem_exclusion_set = {"jumps"};
  sets[5].unicode_normalization = false;
  sets[5].lowercase = false;
  sets[5].english_possessive = false;
  sets[5].stop_filter = false;
  // The default chain of steps with other settings of its own.
  sets[6].unicode_normalization = false;
  sets[6].use_default_stop_words = false;
  sets[6].stop_words = {"dog", "caf\xC3\xA9", "verylongstopwordover16"};
  return sets;
}

void ExpectSameAnalysis(const std::vector<std::string>& texts) {
  for (const EnglishAnalyzerOptions& options : OptionSets()) {
    const EnglishAnalyzer analyzer(options);
    for (const std::string& text : texts) {
      const std::vector<Token> expected = Reference(text, options);
      ASSERT_EQ(analyzer.analyze(text), expected) << "text: [" << text << "]";
      // The stages one by one, as a caller of the stage operations runs them.
      std::vector<Token> staged = analyzer.create_tokens(text);
      analyzer.apply_token_filters(staged);
      Analyzer::recompute_positions(staged);
      ASSERT_EQ(staged, expected) << "stages, text: [" << text << "]";
      std::vector<std::string> terms;
      for (const Token& t : expected) terms.push_back(t.text);
      ASSERT_EQ(analyzer.analyze_terms(text), terms);
    }
  }
}

TEST(AnalysisReferenceTest, RandomTextsMatchTheReference) {
  const std::vector<std::string> pieces = {
      "the",
      "The",
      "A",
      "dog",
      "Dogs",
      "running",
      "Running",
      "jumps",
      "caf\xC3\xA9",
      "CAF\xC3\x89",
      "\xC3\xA9t\xC3\xA9",
      "fox's",
      "FOX'S",
      "John\xE2\x80\x99s",
      "DON\xE2\x80\x99T",
      "rock\xE2\x80\x99n\xE2\x80\x99roll\xE2\x80\x99S",
      "\xE2\x80\x99",
      "caf\xC3\xA9\xE2\x80\x99s",
      "\xEF\xBC\xA8\xEF\xBD\x85llo",  // fullwidth
      "\xEF\xAC\x81le",               // "ﬁ" ligature
      "stra\xC3\x9F"
      "e",
      "\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",          // Greek
      "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",  // Cyrillic
      "\xE4\xB8\xAD\xE6\x96\x87",
      "\xF0\x9F\x91\x8D",
      "\xF0\x90\x90\x80",
      "e\xCC\x81",
      "\xC3\xA6on",
      "\xC5\x82\xC3\xB3"
      "d\xC5\xBA",
      "verylongstopwordover16",
      "generalizations",
      "x86",
      "__init__",
      "a:b",
      "12:30",
      "1,000.5",
      "e.g.",
      "can't",
      "O'Neil's",
      " ",
      " ",
      " ",
      "  ",
      ", ",
      ". ",
      "\n",
      "\t",
      "-",
      "\xFF",
      "\xC3",
      "'s",
      "ab",
      "ies",
      std::string(300, 'x'),
      std::string(80, 'y') + "ing"};
  std::mt19937 rng(1216);
  std::uniform_int_distribution<std::size_t> count(0, 25);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::vector<std::string> texts;
  for (int i = 0; i < 1500; ++i) {
    std::string text;
    for (std::size_t k = count(rng); k > 0; --k) text.append(pieces[pick(rng)]);
    texts.push_back(text);
  }
  ExpectSameAnalysis(texts);
}

// Real lines from the benchmark corpora, when they are next to the tree.
std::vector<std::string> CorpusLines(const char* file, std::size_t every) {
  const std::filesystem::path path =
      std::filesystem::path(KESTRUNE_SOURCE_DIR) / ".." / "shared" / "corpora" /
      file;
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; std::getline(in, line); ++i) {
    if (i % every == 0) lines.push_back(line);
  }
  return lines;
}

TEST(AnalysisReferenceTest, CorpusLinesMatchTheReference) {
  std::vector<std::string> texts = CorpusLines("en-prose-5mb.txt", 40);
  const std::vector<std::string> mixed =
      CorpusLines("multilingual-2mb.txt", 20);
  if (texts.empty() || mixed.empty()) GTEST_SKIP() << "corpora not found";
  texts.insert(texts.end(), mixed.begin(), mixed.end());
  ExpectSameAnalysis(texts);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

void ExpectSameNormalization(const std::string& text) {
  for (int flags = 0; flags < 8; ++flags) {
    const bool nfkc = flags & 1, possessive = flags & 2, lower = flags & 4;
    std::string in_place = text;
    detail::normalize_english_token_in_place(in_place, nfkc, possessive, lower);
    ASSERT_EQ(in_place, detail::normalize_english_token_utf8(text, nfkc,
                                                             possessive, lower))
        << "text: [" << text << "] flags " << flags;
    // The short track, where it takes the token, agrees with the rest
    // (ASCII is lower-cased by its caller).
    std::string track = text;
    if (lower) detail::ascii_lowercase_in_place(track);
    track.append(7, '\xFF');  // readable past the token, never taken
    if (!possessive && detail::lowercase_two_byte_token_in_place(
                           track.data(), text.size(), nfkc, lower)) {
      ASSERT_EQ(track.substr(0, text.size()), in_place)
          << "text: [" << text << "] flags " << flags;
    }
  }
  std::string folded = text;
  detail::ascii_fold_in_place(folded);
  ASSERT_EQ(folded, FoldWithFreshTransliterator(text))
      << "text: [" << text << "]";
}

// Every code point below U+0800 (the ones a table answers for) in and next
// to ASCII, then random strings from many scripts and the possessive forms.
TEST(AnalysisReferenceTest, TokenNormalizationMatchesTheUtf16Path) {
  for (char32_t c = 0x80; c < 0x800; ++c) {
    std::string text = "A";  // appended: GCC 12 misreads operator+ here
    text.append(Utf8(c)).append("b").append(Utf8(c)).append("'S");
    ExpectSameNormalization(text);
    std::string last = "a";  // word-final forms (final sigma)
    ExpectSameNormalization(last.append(Utf8(c)));
  }
  const std::vector<char32_t> pool = {
      'a',     'Z',     's',    'S',    '\'',   0xC9,   0xE9,   0xDF,
      0x130,   0x131,   0x149,  0x3A3,  0x3C2,  0x3A9,  0x410,  0x451,
      0x5D0,   0x627,   0x301,  0x308,  0x2019, 0xFF07, 0xFF33, 0xFB01,
      0x1E9E,  0x2126,  0x212B, 0x3000, 0x4E2D, 0xAC00, 0xE9,   0x10400,
      0x1D400, 0x1F600, 0x2160, 0x24B6, 0x1F1E6};
  std::mt19937 rng(42);
  std::uniform_int_distribution<std::size_t> length(1, 8);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  for (int i = 0; i < 1500; ++i) {
    std::string text;
    for (std::size_t k = length(rng); k > 0; --k)
      text.append(Utf8(pool[pick(rng)]));
    ExpectSameNormalization(text);
  }
}

}  // namespace
}  // namespace kestrune

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace kestrune {
namespace {

// Folding skips the Latin-ASCII rules for the letters of other scripts;
// check every such letter of the Basic Multilingual Plane against the whole
// chain, alone and where a Latin rule with context applies next to it.
TEST(AnalysisReferenceTest, FoldingOfOtherScriptsMatchesTheWholeChain) {
  const std::unique_ptr<icu::Transliterator> chain = NewFoldingChain();
  ASSERT_TRUE(chain);
  UErrorCode status = U_ZERO_ERROR;
  int checked = 0;
  for (UChar32 c = 0x80; c < 0x10000; ++c) {
    if ((U_GET_GC_MASK(c) & U_GC_L_MASK) == 0) continue;
    const UScriptCode script = uscript_getScript(c, &status);
    if (script == USCRIPT_LATIN || script == USCRIPT_COMMON ||
        script == USCRIPT_INHERITED) {
      continue;
    }
    for (const std::string& text :
         {Utf8(static_cast<char32_t>(c)),
          "\xC3\x86" + Utf8(static_cast<char32_t>(c)) + "a"}) {
      ASSERT_EQ(detail::ascii_fold_utf8(text), FoldByChain(*chain, text))
          << "U+" << std::hex << c;
    }
    ++checked;
  }
  EXPECT_GT(checked, 20000);
}

// Words of several code points, where the chain's steps can interact
// (Hangul jamo compose under NFC, Indic vowel signs compose, marks are
// dropped), folded against the whole chain.
TEST(AnalysisReferenceTest, FoldingOfMixedWordsMatchesTheWholeChain) {
  const std::unique_ptr<icu::Transliterator> chain = NewFoldingChain();
  ASSERT_TRUE(chain);
  const std::vector<char32_t> pool = {
      0x4E2D, 0x6587, 0xF900, 0x3042, 0x304B, 0x3099, 0x30AB, 0xFF76, 0x1100,
      0x1161, 0x11A8, 0xAC00, 0x0915, 0x093F, 0x094D, 0x0B47, 0x0B3E, 0x0B4B,
      0x0E01, 0x0E31, 0x05D0, 0x05B7, 0x0627, 0x064E, 0x0430, 0x0439, 0x0438,
      0x0306, 0x03B1, 0x0301, 0x03AC, 0x0565, 0x10D0, 0x00E9, 0x0065, 0x00C6,
      0x2160, 0x00BD, 0xFF21, 0x1E9E, 0x0131, 0x00DF, 0x00F8, 0x01C6, 0x0133,
      0x0149, 0x01C4, 0x02B0, 0x0345, 0x00AA, 0x0041, 0x006E};
  // Every code point of one or two bytes, alone and inside a word.
  for (char32_t c = 0x80; c < 0x800; ++c) {
    for (const std::string& text : {Utf8(c), "na" + Utf8(c) + "ve"}) {
      ASSERT_EQ(detail::ascii_fold_utf8(text), FoldByChain(*chain, text))
          << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
  }
  std::mt19937 rng(12);
  std::uniform_int_distribution<std::size_t> length(1, 5);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (std::size_t k = length(rng); k > 0; --k)
      text.append(Utf8(pool[pick(rng)]));
    ASSERT_EQ(detail::ascii_fold_utf8(text), FoldByChain(*chain, text)) << text;
  }
}

}  // namespace
}  // namespace kestrune
