// Tests for kestrune::detail::porter_stem.

#include "kestrune/porter_stemmer.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "porter_endings.h"
#include "stem_memo.h"

namespace kestrune::detail {
namespace {

struct StemCase {
  std::string_view word;
  std::string_view stem;
};

void expect_stems(const StemCase* begin, const StemCase* end) {
  for (const StemCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->word));
    EXPECT_EQ(porter_stem(c->word), c->stem);
  }
}

template <std::size_t N>
void expect_stems(const StemCase (&cases)[N]) {
  expect_stems(cases, cases + N);
}

// True when every sequence decodes to a scalar value (no truncated or
// overlong sequences, no surrogates, no stray continuation bytes).
bool is_well_formed_utf8(std::string_view s) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

TEST(PorterStemTest, EdgeCases) {
  static constexpr StemCase kCases[] = {
      {"", ""},
      // 1-2 byte words are never stemmed ("as" would otherwise lose its s).
      {"at", "at"},
      {"is", "is"},
      {"as", "as"},
      {"ys", "ys"},
      // Step 1a.
      {"caresses", "caress"},
      {"ponies", "poni"},
      {"ties", "ti"},
      {"cats", "cat"},
      {"caress", "caress"},
      {"ies", "i"},
      {"ied", "i"},
      // "eed" needs m > 0 and then ends step 1b.
      {"feed", "feed"},
      {"agreed", "agre"},
      // "ed"/"ing" need a vowel in the stem.
      {"bled", "bled"},
      {"sing", "sing"},
      {"motoring", "motor"},
      {"running", "run"},
      // at/bl/iz get their e back.
      {"conflated", "conflat"},
      {"troubled", "troubl"},
      {"sized", "size"},
      // Double consonants; l, s and z stay double.
      {"hopping", "hop"},
      {"tanned", "tan"},
      {"falling", "fall"},
      {"hissing", "hiss"},
      {"fizzed", "fizz"},
      // m = 1 and *o: append e.
      {"failing", "fail"},
      {"filing", "file"},
      // Step 1c.
      {"happy", "happi"},
      {"sky", "sky"},
      {"says", "sai"},
      {"toying", "toi"},
      // Step 2, then 4 and 5a; rational fails m > 0 in step 2.
      {"relational", "relat"},
      {"conditional", "condit"},
      {"rational", "ration"},
      // "bli" -> "ble" and "logi" -> "log".
      {"possibly", "possibl"},
      {"visibly", "visibl"},
      {"terminology", "terminolog"},
      {"generalization", "gener"},
      {"oscillators", "oscil"},
      {"abilities", "abil"},
      // The longest suffix is the only candidate.
      {"agreement", "agreement"},
      {"station", "station"},
      {"union", "union"},
      {"ion", "ion"},
      // Step 5b.
      {"controll", "control"},
      {"roll", "roll"},
      // Runs of y alternate consonant and vowel.
      {"yyyyyy", "yyyyyi"},
      {"syzygy", "syzygi"},
      // Upper-case bytes, digits and punctuation are consonants.
      {"CATS", "CATS"},
      {"Cats", "Cat"},
      {"x86s", "x86"},
      {"1990s", "1990"},
      {"hello-worlds", "hello-world"},
      {"caf\xC3\xA9s", "caf\xC3\xA9"},
  };
  expect_stems(kCases);
}

// Common words; each stem worked out by hand from the rules.
TEST(PorterStemTest, CommonWords) {
  static constexpr StemCase kCases[] = {
      // Step 1a/1b feeding step 4.
      {"connection", "connect"},
      {"connections", "connect"},
      {"connected", "connect"},
      {"connecting", "connect"},
      {"news", "new"},
      {"does", "doe"},
      {"going", "go"},
      {"string", "string"},
      {"meeting", "meet"},
      {"worked", "work"},
      {"tried", "tri"},
      {"cries", "cri"},
      {"argued", "argu"},
      {"stopped", "stop"},
      {"hoping", "hope"},
      {"caring", "care"},
      {"plastered", "plaster"},
      {"proceed", "proce"},
      // y as a vowel or a consonant.
      {"crying", "cry"},
      {"dying", "dy"},
      {"playing", "plai"},
      {"enjoy", "enjoi"},
      {"easily", "easili"},
      // Step 2 rows (alli fails m > 0 for really).
      {"national", "nation"},
      {"traditional", "tradit"},
      {"international", "intern"},
      {"computational", "comput"},
      {"generation", "gener"},
      {"operator", "oper"},
      {"organization", "organ"},
      {"digitizer", "digit"},
      {"radically", "radic"},
      {"finally", "final"},
      {"really", "realli"},
      {"differently", "differ"},
      {"feudalism", "feudal"},
      {"decisiveness", "decis"},
      {"hopefulness", "hope"},
      {"callousness", "callous"},
      {"sensitivity", "sensit"},
      // Step 3 rows.
      {"triplicate", "triplic"},
      {"formative", "form"},
      {"electrical", "electr"},
      {"electricity", "electr"},
      {"hopeful", "hope"},
      {"beautiful", "beauti"},
      {"beautifully", "beautifulli"},
      {"goodness", "good"},
      {"happiness", "happi"},
      // Step 4 rows.
      {"revival", "reviv"},
      {"allowance", "allow"},
      {"inference", "infer"},
      {"airliner", "airlin"},
      {"computers", "comput"},
      {"gyroscopic", "gyroscop"},
      {"adjustable", "adjust"},
      {"defensible", "defens"},
      {"irritant", "irrit"},
      {"replacement", "replac"},
      {"adjustment", "adjust"},
      {"dependent", "depend"},
      {"adoption", "adopt"},
      {"opinion", "opinion"},  // "ion" needs s or t before it
      {"religion", "religion"},
      {"homologous", "homolog"},
      {"generous", "gener"},
      {"communism", "commun"},
      {"activate", "activ"},
      {"generate", "gener"},
      {"university", "univers"},
      {"universal", "univers"},
      {"effective", "effect"},
      {"bowdlerize", "bowdler"},
      {"children", "children"},
      // Step 5.
      {"probate", "probat"},
      {"rate", "rate"},
      {"cease", "ceas"},
      {"installed", "instal"},
      {"controlling", "control"},
  };
  expect_stems(kCases);
}

TEST(PorterStemTest, LeavesCallerBytesAlone) {
  const std::string word = "generalizations";
  EXPECT_EQ(porter_stem(word), "gener");
  EXPECT_EQ(word, "generalizations");
}

TEST(PorterStemTest, LongRunOfYDoesNotOverflowTheStack) {
  const std::string word(100000, 'y');
  std::string expected(99999, 'y');
  expected += 'i';
  EXPECT_EQ(porter_stem(word), expected);
}

TEST(PorterStemTest, LongWordIsStemmedLikeAShortOne) {
  std::string base;
  for (int i = 0; i < 50000; ++i) base += "ab";
  EXPECT_EQ(porter_stem(base + "izations"), base);
  EXPECT_EQ(porter_stem(base + "ness"), base);
  const std::string consonants(100000, 'b');
  EXPECT_EQ(porter_stem(consonants + "ing"), consonants + "ing");
}

// The last two bytes of a multi-byte character can be equal; they are not a
// double consonant, so "ed"/"ing" removal never splits a character.
TEST(PorterStemTest, NonAsciiDoubleBytesAreNotUndoubled) {
  static constexpr StemCase kCases[] = {
      {"a\xE0\xA4\xA4"
       "ed",
       "a\xE0\xA4\xA4"},  // U+0924
      {"a\xE0\xA4\xA4"
       "ing",
       "a\xE0\xA4\xA4"},
      {"a\xE3\x81\x81"
       "ed",
       "a\xE3\x81\x81"},  // U+3041
      {"a\xF0\x90\x80\x80"
       "ing",
       "a\xF0\x90\x80\x80"},  // U+10000
      // ASCII doubles are still undoubled after a non-ASCII letter.
      {"a\xC3\xA9tt"
       "ed",
       "a\xC3\xA9t"},
  };
  expect_stems(kCases);
}

TEST(PorterStemTest, NonAsciiWordsStemToWellFormedUtf8) {
  static constexpr std::string_view kWords[] = {
      "a\xE0\xA4\xA4"
      "ed",
      "a\xE0\xA4\xA4"
      "ing",
      "a\xE0\xA4\xA4"
      "s",
      "o\xE0\xA4\xA4\xE0\xA4\xA4"
      "ed",
      "i\xE0\xA4\xA4\xE0\xA4\xBE\xE0\xA4\xA4"
      "ing",
      "a\xE3\x81\x81"
      "ing",
      "u\xE3\x81\x81\xE3\x81\x81"
      "s",
      "a\xF0\x90\x80\x80"
      "ed",
      "e\xF0\x90\x80\x80\xF0\x90\x80\x80"
      "ing",
      "caf\xC3\xA9"
      "s",
      "na\xC3\xAFve"
      "ed",
      "fa\xC3\xA7"
      "ades",
      "jalape\xC3\xB1"
      "os",
      "r\xC3\xA9sum\xC3\xA9"
      "ed",
      "a\xD0\xB4\xD0\xB4"
      "ing",
      "\xE6\x97\xA5"
      "a\xE6\x9C\xAC"
      "ed",
  };
  // Every word has an ASCII vowel before its ending, so the ending goes.
  for (std::string_view word : kWords) {
    SCOPED_TRACE(std::string(word));
    const std::string stem = porter_stem(word);
    EXPECT_TRUE(is_well_formed_utf8(stem)) << stem;
    EXPECT_LT(stem.size(), word.size());
  }
}

// porter_keeps judges by the last three bytes alone; every word it keeps must
// come back unchanged from Porter's steps. All words of three and four bytes over the letters
// and a few other bytes (those of "é" among them), and of five over the
// letters Porter's endings use.
TEST(PorterStemTest, WordsJudgedKeptAreUnchanged) {
  auto check_all = [](std::string_view alphabet, std::size_t size) {
    std::string word(size, ' ');
    std::vector<std::size_t> digits(size, 0);
    std::size_t kept = 0;
    for (;;) {
      for (std::size_t i = 0; i < size; ++i) word[i] = alphabet[digits[i]];
      if (porter_keeps(word.data(), size)) {
        ++kept;
        std::string stem = word;
        stem.resize(porter_steps(stem.data(), size));
        ASSERT_EQ(stem, word);
      }
      std::size_t i = 0;
      while (i < size && ++digits[i] == alphabet.size()) digits[i++] = 0;
      if (i == size) break;
    }
    EXPECT_GT(kept, 0u);
  };
  const std::string_view all = "abcdefghijklmnopqrstuvwxyz'A1\xC3\xA9";
  check_all(all, 3);
  check_all(all, 4);
  check_all("abcdefgilmnorstuvyz", 5);
}

// porter_steps (through its local copy) and porter_steps_padded (in the
// caller's buffer, bytes after the word arbitrary) against the steps as
// written, for one word; returns whether all three agree.
bool StepsAgree(const std::string& word, std::mt19937& rng) {
  std::string want = word;
  want.resize(porter_steps_reference(want.data(), want.size()));
  std::string copied = word;
  copied.resize(porter_steps(copied.data(), copied.size()));
  std::string padded = word;
  padded.resize((word.size() + 15) / 16 * 16);
  for (std::size_t i = word.size(); i < padded.size(); ++i) {
    padded[i] = "aeiouys\0\xC3"[rng() % 9];
  }
  padded.resize(porter_steps_padded(padded.data(), word.size()));
  if (copied == want && padded == want) return true;
  ADD_FAILURE() << word << ": " << copied << ", " << padded << " != " << want;
  return false;
}

// The masked steps answer as the steps as written: every word of three and
// four bytes over the letters and a few other bytes, every word of five over
// the letters Porter's tests turn on, and stems of random length (up to the
// masks' 64 bytes and past them) followed by one to three of the endings
// the steps test, so that the steps meet each other's results.
TEST(PorterStemTest, MaskedStepsMatchTheReference) {
  std::mt19937 rng(5);
  std::size_t failures = 0;
  auto all_words = [&](std::string_view alphabet, std::size_t size) {
    std::string word(size, ' ');
    std::vector<std::size_t> digits(size, 0);
    for (;;) {
      for (std::size_t i = 0; i < size; ++i) word[i] = alphabet[digits[i]];
      if (!StepsAgree(word, rng) && ++failures > 5) return;
      std::size_t i = 0;
      while (i < size && ++digits[i] == alphabet.size()) digits[i++] = 0;
      if (i == size) break;
    }
  };
  const std::string_view all = "abcdefghijklmnopqrstuvwxyz'A1\xC3\xA9";
  all_words(all, 3);
  all_words(all, 4);
  all_words("abcegilmnorstuvyz", 5);

  const std::string_view letters = "aeiouybcdglmnrstvwxz";
  for (int n = 0; n < 300000 && failures <= 5; ++n) {
    const std::size_t stem_size =
        n % 10 == 0 ? rng() % 70 : 1 + rng() % 8;
    std::string word;
    for (std::size_t i = 0; i < stem_size; ++i) {
      // Runs of "y" now and then, which alternate in class.
      word += n % 7 == 0 && rng() % 3 == 0 ? 'y' : letters[rng() % letters.size()];
    }
    for (std::size_t e = 1 + rng() % 3; e > 0; --e) {
      word += porter_endings::kTested[rng() % std::size(porter_endings::kTested)];
    }
    if (word.size() >= 3 && !StepsAgree(word, rng)) ++failures;
  }
  EXPECT_EQ(failures, 0u);
}

// The per-thread memo answers as the steps do, for words seen once and
// again, before and after its table grows (on a new thread, so the memo
// starts empty). The words end in Porter's endings, so few are kept.
TEST(PorterStemTest, MemoAgreesWithTheStepsAcrossItsGrowth) {
  std::thread([] {
    std::mt19937 rng(7);
    const std::string_view endings[] = {"ing", "ed", "s", "ation", "ness",
                                        "ies", "e", "ly", "ful", "izer"};
    std::vector<std::string> words;
    for (int i = 0; i < 200000; ++i) {
      std::string w(3 + rng() % 9, 'a');
      for (char& c : w) c = static_cast<char>('a' + rng() % 26);
      w += endings[rng() % std::size(endings)];
      if (w.size() <= StemMemo::kMaxWord + 2) words.push_back(std::move(w));
    }
    StemMemo& memo = StemMemo::for_this_thread();
    std::size_t mismatches = 0;
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < words.size(); ++i) {
        // Each word also once more while it may still be in the table.
        for (const std::string& w : {words[i], words[i / 2]}) {
          char padded[64] = {};
          std::memcpy(padded, w.data(), w.size());
          const std::string got(padded, memo.stem(padded, w.size()));
          std::string want = w;
          want.resize(porter_stem_in_place(want.data(), want.size()));
          if (got != want && ++mismatches <= 5) {
            ADD_FAILURE() << w << ": " << got << " != " << want;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }).join();
}

}  // namespace
}  // namespace kestrune::detail
