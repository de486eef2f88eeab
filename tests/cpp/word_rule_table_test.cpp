// ICU's compiled word rules run over UTF-8 against ICU's own iterator: the
// same segments and statuses on random texts of many scripts and on real
// lines, what covers() refuses, look-ahead rules of a rule set made for it,
// and the tokenizer that uses the table against ICU alone.

#include "word_rule_table.h"

#include <gtest/gtest.h>
#include <unicode/parseerr.h>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "standard_tokenizer.h"
#include "word_break.h"

namespace kestrune {
namespace {

using detail::WordRuleTable;
using detail::WordSegment;

std::vector<WordSegment> IcuSegments(icu::BreakIterator& iterator,
                                     std::string_view utf8) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  return detail::icu_word_segments(
      iterator, reinterpret_cast<const char16_t*>(text.getBuffer()),
      text.length());
}

void ExpectIcuSegments(const WordRuleTable& table,
                       icu::BreakIterator& iterator, std::string_view text) {
  ASSERT_TRUE(table.covers(text.data(), text.size())) << "[" << text << "]";
  ASSERT_EQ(detail::rule_table_segments(table, text),
            IcuSegments(iterator, text))
      << "[" << text << "]";
}

// The iterator of a rule set written for a test.
std::unique_ptr<icu::RuleBasedBreakIterator> IteratorOf(
    const icu::UnicodeString& rules) {
  UParseError parse_error;
  UErrorCode status = U_ZERO_ERROR;
  auto iterator =
      std::make_unique<icu::RuleBasedBreakIterator>(rules, parse_error, status);
  if (U_FAILURE(status)) {
    ADD_FAILURE() << u_errorName(status);
    return nullptr;
  }
  return iterator;
}

// Pieces of text that ICU's word rules treat differently: letters of several
// scripts, digits, the mid characters, extend and format characters (which
// attach to what precedes them), ZWJ and emoji, regional indicators (which
// pair up), Hebrew quotes, Katakana, spaces and line ends.
const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = {
      "a", "Z", "7", "_", "'", ".", ",", ";", ":", "@", " ", "  ", "\t",
      "\n", "\r", "\r\n", "-", "x1", "can't", "3.14", "1,000",
      "\xC3\xA9",          // é
      "\xC3\x9F",          // ß
      "\xD0\x96\xD0\xB8",  // Cyrillic
      "\xCE\xB1\xCE\xAF",  // Greek with tonos
      "\xD7\x90",          // Hebrew alef
      "\xD7\xB4",          // Hebrew gershayim
      "\"",
      "\xD8\xA7",          // Arabic alef
      "\xD9\xA3",          // Arabic-Indic digit three
      "\xE0\xA4\x95",      // Devanagari ka
      "\xE0\xA4\xBF",      // Devanagari vowel sign i (extend)
      "\xEA\xB0\x80",      // Hangul syllable
      "\xE2\x80\x99",      // U+2019
      "\xE2\x80\x98", "\xE2\x80\x9C",
      "\xCC\x81",          // combining acute
      "\xE2\x80\x8D",      // ZWJ
      "\xE2\x80\x8C",      // ZWNJ
      "\xC2\xAD",          // soft hyphen (format)
      "\xE2\x80\x8B", "\xEF\xBB\xBF", "\xC2\xA0", "\xE3\x80\x80",
      "\xE2\x80\xA8",      // line separator
      "\xC2\x85",          // next line
      "\xC2\xB7",          // middle dot
      "\xEF\xB9\x95", "\xEF\xBC\x9A", "\xEF\xBC\x8E", "\xEF\xBC\x91",
      "\xF0\x9F\x91\x8D",  // emoji
      "\xF0\x9F\x8F\xBD",  // skin tone modifier
      "\xE2\x9D\xA4",      // heavy heart (pictographic)
      "\xEF\xB8\x8F",      // variation selector 16
      "\xF0\x9F\x87\xAB", "\xF0\x9F\x87\xB7",  // regional indicators
      "\xF0\x90\x90\x80",  // U+10400 Deseret letter
      "\xF0\x9D\x9F\x8E",  // U+1D7CE mathematical digit
      "\xE3\x82\xAB",      // Katakana ka
      "\xE3\x83\xBC",      // prolonged sound mark
      "\xE2\x93\x90",      // circled letter
      "\xE2\x80\xAF",      // narrow no-break space
      "word", "Word", "x86"};
  return pieces;
}

TEST(WordRuleTableTest, LinkedIcuRulesAreRead) {
  // Both ICU releases the project supports compile their rules in a form
  // the table reads; a new form would silently send all text back to ICU.
  EXPECT_NE(WordRuleTable::linked(), nullptr);
}

TEST(WordRuleTableTest, RandomTextsSegmentAsIcu) {
  const WordRuleTable* table = WordRuleTable::linked();
  ASSERT_NE(table, nullptr);
  icu::BreakIterator& iterator = detail::thread_word_iterator();
  const std::vector<std::string>& pieces = Pieces();
  std::mt19937 rng(23);
  std::uniform_int_distribution<std::size_t> count(1, 40);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  int covered = 0;
  for (int i = 0; i < 30000; ++i) {
    std::string text;
    const std::size_t n = count(rng);
    for (std::size_t k = 0; k < n; ++k) text.append(pieces[pick(rng)]);
    if (!table->covers(text.data(), text.size())) continue;
    ++covered;
    ExpectIcuSegments(*table, iterator, text);
    if (HasFatalFailure()) return;
  }
  // Katakana is the only dictionary piece, so most texts are covered.
  EXPECT_GT(covered, 10000);
}

TEST(WordRuleTableTest, CoversOnlyWellFormedTextWithoutDictionaryCharacters) {
  const WordRuleTable* table = WordRuleTable::linked();
  ASSERT_NE(table, nullptr);
  struct Case {
    std::string_view text;
    bool covered;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9 \xD0\x96 \xF0\x9F\x91\x8D", true},
      {"\xE4\xB8\xAD", false},      // Han
      {"ab \xE0\xB8\x81", false},   // Thai
      {"\xE3\x81\x8B", false},      // Hiragana
      {"\xF0\xA0\x80\x80", false},  // Han extension B
      {"\xFF", false},
      {"a\xC3", false},              // truncated
      {"\xC0\xAF", false},           // overlong
      {"\xED\xA0\x80", false},       // surrogate
      {"\xF4\x90\x80\x80", false},   // above U+10FFFF
      {"\xE2\x80", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table->covers(c.text.data(), c.text.size()), c.covered)
        << "[" << c.text << "]";
  }
}

// Every pair of bytes with a lead of 0x80 to 0xDF, inside a run of letters,
// after a space and at the end: covered exactly when it is a well-formed
// character, and then segmented as ICU does (the rule table looks such
// pairs up in one table, ill-formed ones included).
TEST(WordRuleTableTest, TwoBytePairsAsIcu) {
  const WordRuleTable* table = WordRuleTable::linked();
  ASSERT_NE(table, nullptr);
  icu::BreakIterator& iterator = detail::thread_word_iterator();
  for (unsigned lead = 0x80; lead < 0xE0; ++lead) {
    for (unsigned next = 0; next < 0x100; ++next) {
      const std::string pair = {static_cast<char>(lead),
                                static_cast<char>(next)};
      const bool well_formed = lead >= 0xC2 && (next & 0xC0) == 0x80;
      for (const std::string& text :
           {"ab" + pair + "cd", "ab " + pair + "c", "x " + pair}) {
        ASSERT_EQ(table->covers(text.data(), text.size()), well_formed)
            << std::hex << lead << " " << next;
        if (well_formed) ExpectIcuSegments(*table, iterator, text);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(WordRuleTableTest, CorpusLinesSegmentAsIcu) {
  const WordRuleTable* table = WordRuleTable::linked();
  ASSERT_NE(table, nullptr);
  icu::BreakIterator& iterator = detail::thread_word_iterator();
  int lines = 0;
  for (const char* file : {"multilingual-2mb.txt", "en-prose-5mb.txt"}) {
    std::ifstream in(std::filesystem::path(KESTRUNE_SOURCE_DIR) / ".." /
                         "shared" / "corpora" / file,
                     std::ios::binary);
    std::string line;
    for (std::size_t i = 0; std::getline(in, line); ++i) {
      if (i % 7 != 0 || !table->covers(line.data(), line.size())) continue;
      ++lines;
      ExpectIcuSegments(*table, iterator, line);
      if (HasFatalFailure()) return;
    }
  }
  if (lines == 0) GTEST_SKIP() << "corpora not found";
}

// Look-ahead rules ("/" marks where the boundary goes once what follows
// matches) and untagged segments, which ICU's word rules barely use: a
// rule set written for them, read from its own iterator.
TEST(WordRuleTableTest, LookAheadRulesMatchIcu) {
  const icu::UnicodeString rules(
      u"!!forward;\n"
      u"[a-z]+ {200};\n"
      u"[0-9]+ {100};\n"
      u"ab / cd {300};\n"
      u"x [0-9]* / y+ z;\n"
      u"[0-9]+ / \\. [0-9] {150};\n");
  const auto iterator = IteratorOf(rules);
  ASSERT_NE(iterator, nullptr);
  const std::unique_ptr<WordRuleTable> table =
      WordRuleTable::from_iterator(*iterator);
  ASSERT_NE(table, nullptr);
  static constexpr std::string_view kAlphabet = "abcdxyz019. ";
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::size_t> length(0, 16);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  for (int i = 0; i < 20000; ++i) {
    std::string text(length(rng), ' ');
    for (char& c : text) c = kAlphabet[pick(rng)];
    ExpectIcuSegments(*table, *iterator, text);
    if (HasFatalFailure()) return;
  }
}

// A rule set of many literal words compiles to more states than fit in
// bytes, so its rows are 16-bit.
TEST(WordRuleTableTest, WideStateTablesMatchIcu) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> letter(0, 7);
  icu::UnicodeString rules(u"!!forward;\n[a-h] {100};\n");
  std::vector<std::string> words;
  for (int w = 0; w < 60; ++w) {
    std::string word;
    for (int k = 0; k < 8; ++k) word.push_back(static_cast<char>('a' + letter(rng)));
    words.push_back(word);
    rules.append(icu::UnicodeString::fromUTF8(word + " {" +
                                              std::to_string(200 + w) + "};\n"));
  }
  const auto iterator = IteratorOf(rules);
  ASSERT_NE(iterator, nullptr);
  const std::unique_ptr<WordRuleTable> table =
      WordRuleTable::from_iterator(*iterator);
  ASSERT_NE(table, nullptr);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    for (int k = 0; k < 6; ++k) {
      // Whole words, their prefixes and stray letters.
      const std::string& word = words[pick(rng)];
      text.append(word.substr(0, 3 + static_cast<std::size_t>(letter(rng))));
      if (letter(rng) < 2) text.push_back(static_cast<char>('a' + letter(rng)));
    }
    ExpectIcuSegments(*table, *iterator, text);
    if (HasFatalFailure()) return;
  }
}

// The tokenizer takes covered non-ASCII regions to the table; ICU alone is
// the reference.
TEST(WordRuleTableTest, TokenizerMatchesIcuAlone) {
  const auto& profile = detail::linked_ascii_profile();
  ASSERT_TRUE(profile.has_value());
  const std::vector<std::string>& pieces = Pieces();
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> count(1, 50);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (int i = 0; i < 10000; ++i) {
    std::string text;
    const std::size_t n = count(rng);
    for (std::size_t k = 0; k < n; ++k) text.append(pieces[pick(rng)]);
    for (const std::uint64_t max : {255u, 2u}) {
      ASSERT_EQ(detail::tokenize_words(text, max, &*profile),
                detail::tokenize_words(text, max, nullptr))
          << "[" << text << "] max " << max;
    }
  }
}

}  // namespace
}  // namespace kestrune
