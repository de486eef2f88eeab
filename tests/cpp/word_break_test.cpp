// The ASCII word-break scanner against the linked ICU: every ASCII string of
// length 1 to 3, random ASCII strings, the probe's choice among ICU rule sets
// edited to each known release's behaviour, and the cutting of mixed texts
// into scanner and ICU regions.

#include "word_break.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/parseerr.h>
#include <unicode/rbbi.h>
#include <unicode/ustring.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/tokenizer.h"
#include "standard_tokenizer.h"

namespace kestrune {
namespace {

using detail::AsciiWordProfile;
using detail::WordSegment;

std::vector<WordSegment> IcuSegments(icu::BreakIterator& iterator,
                                     std::string_view ascii) {
  // Copies each char into one UTF-16 unit, so segment offsets are also byte offsets and compare
  // directly with the scanner's. This holds for ASCII only; other bytes would need real decoding.
  const std::u16string units(ascii.begin(), ascii.end());
  return detail::icu_word_segments(iterator, units.data(),
                                   static_cast<std::int32_t>(units.size()));
}

const AsciiWordProfile& LinkedProfile() {
  static const AsciiWordProfile profile = [] {
    const auto& linked = detail::linked_ascii_profile();
    // Without a known profile the default one is used, so the comparisons still run and show how
    // the scanner differs. TheLinkedIcuHasAKnownProfile reports the missing profile itself.
    return linked.value_or(AsciiWordProfile{});
  }();
  return profile;
}

// Compares whole batches: strings joined by LF, which ICU always breaks on
// both sides of (except after CR, which both sides then see as CR LF).
void ExpectSameSegments(const std::vector<std::string>& strings) {
  icu::BreakIterator& icu = detail::thread_word_iterator();
  std::string batch;
  std::size_t first = 0;
  // Compares the batch built from strings[first, last), then empties it and moves first on. The
  // index last is exclusive, which is why the loop below passes i + 1.
  auto check = [&](std::size_t last) {
    const auto expected = IcuSegments(icu, batch);
    const auto actual = detail::scan_ascii_segments(batch, LinkedProfile());
    if (expected != actual) {
      // Narrow down to the first string that differs on its own.
      for (std::size_t i = first; i < last; ++i) {
        ASSERT_EQ(IcuSegments(icu, strings[i]),
                  detail::scan_ascii_segments(strings[i], LinkedProfile()))
            << "text: [" << strings[i] << "]";
      }
      // Reached when each string agrees by itself, so the difference comes from how neighbouring
      // strings act across the line feed.
      FAIL() << "batch differs, strings alone agree";
    }
    batch.clear();
    first = last;
  };
  for (std::size_t i = 0; i < strings.size(); ++i) {
    batch.append(strings[i]);
    batch.push_back('\n');
    // Batches of about 64 KiB save one ICU call per string, and still keep the search for a
    // failing string short.
    if (batch.size() > (1u << 16)) check(i + 1);
  }
  // Checks the strings left after the last full batch.
  check(strings.size());
}

TEST(WordBreakTest, TheLinkedIcuHasAKnownProfile) {
  ASSERT_TRUE(detail::linked_ascii_profile().has_value())
      << "the ASCII scanner matches no profile of the linked ICU; every text "
         "now goes through ICU";
}

TEST(WordBreakTest, ScannerMatchesIcuOnEveryAsciiStringUpToThreeCharacters) {
  std::vector<std::string> strings;
  // 128 + 16,384 + 2,097,152 = 2,113,664 strings, reserved at once to avoid regrowing the vector.
  strings.reserve(128 + 128 * 128 + 128 * 128 * 128);
  for (int len = 1; len <= 3; ++len) {
    std::string s(static_cast<std::size_t>(len), '\0');
    const int count = len == 1 ? 128 : len == 2 ? 128 * 128 : 128 * 128 * 128;
    for (int k = 0; k < count; ++k) {
      // Reads k as a number in base 128, lowest digit first, so each string of this length comes
      // up exactly once. For length 2, k = 130 gives the characters 2 and 1.
      int v = k;
      for (char& c : s) {
        c = static_cast<char>(v % 128);
        v /= 128;
      }
      strings.push_back(s);
    }
  }
  ExpectSameSegments(strings);
}

TEST(WordBreakTest, ScannerMatchesIcuOnRandomAsciiText) {
  // Weighted towards the characters whose classes matter.
  const std::string common = "abcxyzABCXYZ@0123456789";
  const std::string marks = "_'.,;:@ \t\n\r-#*!\"/\\()";
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<int> length(1, 40), weight(0, 99), any(0, 127);
  std::vector<std::string> strings;
  for (int i = 0; i < 200000; ++i) {
    std::string s(static_cast<std::size_t>(length(rng)), ' ');
    for (char& c : s) {
      const int w = weight(rng);
      // Of the 100 possible weights, 70 pick a letter, a digit or "@", 25 pick a mark and 5 pick
      // any ASCII character, control characters included.
      if (w < 70) {
        // The 128 draws do not divide evenly over 23 characters: the first 13, the letters and
        // "@", come up 6 times in 128 and the digits 5 times. That small bias does not matter
        // here.
        c = common[static_cast<std::size_t>(any(rng)) % common.size()];
      } else if (w < 95) {
        c = marks[static_cast<std::size_t>(any(rng)) % marks.size()];
      } else {
        c = static_cast<char>(any(rng));
      }
    }
    strings.push_back(s);
  }
  ExpectSameSegments(strings);
}

// Rewrites the rule statement that starts with `name` (up to its ";").
bool ReplaceStatement(std::u16string& rules, std::u16string_view name,
                      std::u16string_view statement) {
  // The name has to include the "=", or the search could stop at a place where the variable is
  // merely used.
  const std::size_t at = rules.find(name);
  if (at == std::u16string::npos) return false;
  const std::size_t end = rules.find(u';', at);
  if (end == std::u16string::npos) return false;
  // The old ";" is removed together with the statement, so the replacement has to bring its own.
  // When either search fails, the rules are left untouched and the caller gets false.
  rules.replace(at, end + 1 - at, statement);
  return true;
}

std::unique_ptr<icu::RuleBasedBreakIterator> IteratorFromRules(
    const std::u16string& rules) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error;
  auto iterator = std::make_unique<icu::RuleBasedBreakIterator>(
      icu::UnicodeString(rules.data(), static_cast<std::int32_t>(rules.size())),
      parse_error, status);
  // Rules that ICU cannot compile give a null pointer, which the callers assert on before they use
  // the iterator.
  if (U_FAILURE(status)) return nullptr;
  return iterator;
}

TEST(WordBreakTest, ProbePicksTheProfileOfEachKnownRuleVariant) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> root(
      icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  ASSERT_TRUE(U_SUCCESS(status));
  // The factory returns the base class, but the rule source can be read only from a rule-based
  // iterator. An ICU that hands out another kind skips the test.
  auto* rule_based = dynamic_cast<icu::RuleBasedBreakIterator*>(root.get());
  if (rule_based == nullptr) GTEST_SKIP() << "word iterator is not rule based";
  const icu::UnicodeString& source = rule_based->getRules();
  // Copies the rules into a string of its own, since the source belongs to the iterator and each
  // variant below starts from the unedited text.
  const std::u16string linked(source.getBuffer(),
                              static_cast<std::size_t>(source.length()));
  // ReplaceStatement looks for the name directly followed by "=". Rules written with spaces there
  // could not be edited, so the test is skipped and does not count as a failure.
  if (linked.find(u"$ALetter=") == std::u16string::npos ||
      linked.find(u"$MidLetter=") == std::u16string::npos) {
    GTEST_SKIP() << "the linked rules are not in the expected compact form";
  }

  for (const bool at : {true, false}) {
    for (const bool colon : {true, false}) {
      std::u16string rules = linked;
      // Makes "@" a letter or leaves it out by redefining the letter set. Both choices are written
      // out, so the result does not depend on what the linked ICU does.
      ASSERT_TRUE(
          ReplaceStatement(rules, u"$ALetter=",
                           at ? u"$ALetter=[\\p{Word_Break=ALetter}@];"
                              : u"$ALetter=[\\p{Word_Break=ALetter}];"));
      // The second form takes the colon and its two variants, U+FE55 and U+FF1A, out of the
      // characters that join letters, so "a:b" no longer stays one word.
      ASSERT_TRUE(
          ReplaceStatement(rules, u"$MidLetter=",
                           colon ? u"$MidLetter=[\\p{Word_Break=MidLetter}];"
                                 : u"$MidLetter=[\\p{Word_Break=MidLetter}-[\\:"
                                   u"\\uFE55\\uFF1A]];"));
      auto iterator = IteratorFromRules(rules);
      ASSERT_NE(iterator, nullptr);
      const std::optional<AsciiWordProfile> chosen =
          detail::select_ascii_profile(*iterator);
      SCOPED_TRACE(std::string("@ letter: ") + (at ? "yes" : "no") +
                   ", colon joins: " + (colon ? "yes" : "no"));
      ASSERT_TRUE(chosen.has_value());
      // The probe has to recover exactly the two behaviours that were edited in, whichever profile
      // the linked ICU itself has.
      EXPECT_EQ(*chosen, (AsciiWordProfile{at, colon}));
    }
  }

  // Behaviours no profile has: the probe must refuse them all.
  const std::u16string_view unknown[][2] = {
      {u"$MidLetter=", u"$MidLetter=[\\p{Word_Break=MidLetter}\\-];"},
      {u"$MidNum=", u"$MidNum=[\\p{Word_Break=MidNum}\\/];"},
      {u"$ExtendNumLet=", u"$ExtendNumLet=[\\p{Word_Break=ExtendNumLet}\\$];"},
  };
  // Each edit adds one joining character that no profile allows: "-" between letters as in "a-b",
  // "/" between digits as in "1/2", and "$" as a connector like "_". Accepting such rules would
  // let the scanner cut texts differently from ICU.
  for (const auto& [name, statement] : unknown) {
    std::u16string rules = linked;
    ASSERT_TRUE(ReplaceStatement(rules, name, statement));
    auto iterator = IteratorFromRules(rules);
    ASSERT_NE(iterator, nullptr);
    EXPECT_FALSE(detail::select_ascii_profile(*iterator).has_value());
  }
}

// Mixed texts are cut after space runs into scanner and ICU regions; the
// tokens must be the ones ICU alone gives, offsets and split pieces included.
TEST(WordBreakTest, MixedTextsTokenizeAsWithIcuAlone) {
  const std::vector<std::string> pieces = {
      "a",
      "Z",
      "7",
      "_",
      "'",
      ".",
      ",",
      ";",
      ":",
      "@",
      " ",
      " ",
      " ",
      "  ",
      "\t",
      "\n",
      "\r",
      "-",
      "x1",
      "can't",
      "a:b",
      "\xC3\xA9",      // é
      "\xE2\x80\x99",  // U+2019
      "\xE2\x80\x98",
      "\xE2\x80\x9C",
      "\xCC\x81",  // U+2018 U+201C U+0301
      "\xE2\x80\x8D",
      "\xE2\x80\x8C",
      "\xC2\xAD",  // ZWJ ZWNJ soft hyphen
      "\xE2\x80\x8B",
      "\xEF\xBB\xBF",
      "\xC2\xA0",  // U+200B BOM NBSP
      "\xE3\x80\x80",
      "\xE4\xB8\xAD",
      "\xE0\xB8\x81",  // U+3000 CJK Thai
      "\xD7\x90",
      "\xD8\xA7",
      "\xF0\x9F\x91\x8D",  // Hebrew Arabic emoji
      "\xF0\x9F\x8F\xBD",
      "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
      "\xEF\xB9\x95",
      "\xEF\xBC\x9A",
      "\xEF\xBC\x8E",  // U+FE55 FF1A FF0E
      "\xC2\xB7",
      "\xF0\x90\x90\x80",  // U+00B7, U+10400
      "\xFF",
      "\xC3",
      "\xE2\x80",  // ill-formed
      "word",
      "Word",
      "x86"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> count(1, 60);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  const AsciiWordProfile& profile = LinkedProfile();
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const std::size_t n = count(rng);
    // Pieces are joined without separators, so a mark can attach to the piece before it and a
    // region can change between scanner and ICU wherever a space happens to fall.
    for (std::size_t k = 0; k < n; ++k) text.append(pieces[pick(rng)]);
    // The limit 255 leaves these words mostly whole, while 3 cuts even "word" into "wor" and "d",
    // which tests the offsets of split pieces.
    for (const std::uint64_t max : {255u, 3u}) {
      // A null profile sends the whole text through ICU, and that result is the reference for the
      // run with the scanner.
      ASSERT_EQ(detail::tokenize_words(text, max, &profile),
                detail::tokenize_words(text, max, nullptr))
          << "text: [" << text << "] max " << max;
    }
  }
  // Long ASCII stretches around non-ASCII words, past the merge distance.
  std::string long_text;
  // The accented words come at k = 0, 37, 74 and so on, nine times in all. Between them stand 36
  // repeats of 12 bytes, 432 bytes of plain ASCII.
  for (int k = 0; k < 300; ++k) {
    long_text.append(k % 37 == 0 ? "caf\xC3\xA9 na\xC3\xAFve "
                                 : "plain words ");
  }
  EXPECT_EQ(detail::tokenize_words(long_text, 255, &profile),
            detail::tokenize_words(long_text, 255, nullptr));
}

// The one-pass decoder against ICU's strict conversion, on random byte
// strings made of lead and continuation bytes at the edges of every range.
TEST(WordBreakTest, WellFormedDecodingMatchesIcu) {
  const std::vector<unsigned char> edges = {
      0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
      0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5,
      0xFF,
      // ASCII runs of eight and more
      0x61, 0x62, 0x20, 0x7A, 0x30, 0x61, 0x65, 0x2E, 0x61, 0x6F, 0x20, 0x74,
      0x68, 0x65};
  std::mt19937 rng(16);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> pick(0, edges.size() - 1);
  // Counts the strings that reach the comparison of decoded units, as most random byte strings are
  // refused by both decoders.
  int well_formed = 0;
  for (int i = 0; i < 300000; ++i) {
    std::string bytes(length(rng), '\0');
    // The table repeats some ASCII values, which makes them more likely to be drawn and gives
    // longer ASCII runs a chance to form.
    for (char& c : bytes) c = static_cast<char>(edges[pick(rng)]);
    // One unit per byte is enough, since UTF-8 takes at least as many bytes as the text has UTF-16
    // units: four bytes give two units.
    std::u16string ours(bytes.size(), u'\0');
    const std::int32_t n = detail::word_tokens::decode_well_formed_utf8(
        bytes.data(), bytes.size(), ours.data());
    // The extra unit leaves room for ICU's terminating zero, so a lack of space cannot be mistaken
    // for ill-formed input.
    std::u16string icu(bytes.size() + 1, u'\0');
    std::int32_t icu_n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(icu.data(), static_cast<std::int32_t>(icu.size()), &icu_n,
                  bytes.data(), static_cast<std::int32_t>(bytes.size()),
                  &status);
    // A negative count means that our decoder refused the bytes. Zero is a success, the result for
    // an empty string, so the test is n >= 0 and not n > 0.
    ASSERT_EQ(n >= 0, U_SUCCESS(status)) << ::testing::PrintToString(bytes);
    if (n < 0) continue;
    ++well_formed;
    // Both buffers are larger than the decoded text, so only the units written are compared.
    ASSERT_EQ(ours.substr(0, static_cast<std::size_t>(n)),
              icu.substr(0, static_cast<std::size_t>(icu_n)));
  }
  // Guards against an empty success: if hardly any string were well-formed, the loop would pass
  // while comparing almost no decoded text.
  EXPECT_GT(well_formed, 10000);
}

}  // namespace
}  // namespace kestrune
