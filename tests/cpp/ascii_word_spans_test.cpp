// The block scanner of ASCII word segments against the byte scanner (which
// the word-break tests hold to ICU): same word segments under every profile,
// on random text, on snippets placed across every block boundary, and on
// real text; and the SSE2 class masks against the table's.

#include "ascii_word_spans.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "word_break.h"
#include "word_span_reference.h"

namespace kestrune {
namespace {

using detail::AsciiWordProfile;
using detail::WordSegment;

constexpr AsciiWordProfile kProfiles[] = {
    {true, false}, {false, false}, {false, true}, {true, true}};

void ExpectSameWords(std::string_view text) {
  for (const AsciiWordProfile& profile : kProfiles) {
    ASSERT_EQ(reference::ByteScannerWords(text, profile),
              reference::BlockScannerWords(text, profile))
        << "at " << profile.at_is_letter << " colon "
        << profile.colon_joins_letters << " text ["
        << text.substr(0, 400) << "]";
  }
}

TEST(AsciiWordSpansTest, MatchTheByteScannerOnRandomText) {
  // Dense in the characters whose classes and joins matter, so that runs,
  // joins and breaks fall on every bit of a block.
  const std::string common = "abzAZ@0189_";
  const std::string marks = ".',;: \t\r\n-#\"/";
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> length(0, 300), weight(0, 99), any(0, 127);
  for (int i = 0; i < 20000; ++i) {
    std::string s(static_cast<std::size_t>(length(rng)), ' ');
    for (char& c : s) {
      const int w = weight(rng);
      if (w < 60) {
        c = common[static_cast<std::size_t>(any(rng)) % common.size()];
      } else if (w < 95) {
        c = marks[static_cast<std::size_t>(any(rng)) % marks.size()];
      } else {
        c = static_cast<char>(any(rng));
      }
    }
    ExpectSameWords(s);
  }
}

TEST(AsciiWordSpansTest, MatchTheByteScannerAcrossBlockBoundaries) {
  static constexpr std::string_view kSnippets[] = {
      "a.b", "1,2", "1.2", "a'b", "a:b", "a.", ".a", "1;", "_", "__",
      "a_.b", "x@y", "a..b", "ab cd", "1a.b2"};
  for (const char pad : {'x', ' ', '.'}) {
    for (std::size_t before = 0; before <= 130; ++before) {
      for (const std::string_view snippet : kSnippets) {
        std::string text(before, pad);
        text.append(snippet);
        ExpectSameWords(text);
        text.append(3, pad);
        ExpectSameWords(text);
      }
    }
  }
}

TEST(AsciiWordSpansTest, MatchTheByteScannerOnRealText) {
  // This tree's README (prose, code and tables) and the prose corpus when it
  // is beside the tree, each as one text, bytes cut to seven bits.
  const std::filesystem::path root(KESTRUNE_SOURCE_DIR);
  int read = 0;
  for (const std::filesystem::path& path :
       {root / "README.md", root / ".." / "shared" / "corpora" /
                                "en-prose-5mb.txt"}) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
    if (text.empty()) continue;
    ++read;
    for (char& c : text) c = static_cast<char>(c & 0x7F);
    ExpectSameWords(text);
  }
  EXPECT_GE(read, 1);
}

#if defined(__SSE2__)
TEST(AsciiWordSpansTest, Sse2MasksMatchTheTable) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  char block[64];
  for (const AsciiWordProfile& profile : kProfiles) {
    const auto& classes = detail::ascii_word_classes_of(profile);
    // Every byte value, 64 at a time, then random blocks.
    for (int round = 0; round < 2000; ++round) {
      for (int i = 0; i < 64; ++i) {
        block[i] = static_cast<char>(round < 4 ? round * 64 + i : byte(rng));
      }
      const auto a = detail::ascii_block_masks_by_table(block, classes);
      const auto b = detail::ascii_block_masks_sse2(block, profile);
      ASSERT_EQ(a.word, b.word);
      ASSERT_EQ(a.letter, b.letter);
      ASSERT_EQ(a.digit, b.digit);
      ASSERT_EQ(a.joins_letters, b.joins_letters);
      ASSERT_EQ(a.joins_digits, b.joins_digits);
    }
  }
}
#endif

}  // namespace
}  // namespace kestrune
