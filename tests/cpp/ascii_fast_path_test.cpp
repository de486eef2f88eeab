// The ASCII fast paths must give what the ICU paths give. Prefixing an ASCII
// text with a non-ASCII word forces the ICU path over the same content, so
// the two implementations are checked against each other on random texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/normalization.h"
#include "kestrune/tokenizer.h"
#include "test_util.h"

namespace kestrune {
namespace {

// Concatenation without GCC 12's false -Wrestrict on string operator+.
std::string Cat(std::string_view a, std::string_view b) {
  std::string out(a);
  out.append(b);
  return out;
}

std::vector<std::string> RandomAsciiTexts() {
  static const std::string alphabet =
      "abcdeinorstxyzABCSXZ0129 :::___''..,,--ss\t";
  std::mt19937 rng(20261216);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::string text(length(rng), ' ');
    for (char& c : text) c = alphabet[pick(rng)];
    texts.push_back(text);
  }
  // Long enough for the word-at-a-time ASCII scan.
  texts.push_back(std::string(70, 'Q') + "'S");
  return texts;
}

TEST(AsciiFastPathTest, NormalizationMatchesTheIcuPath) {
  const std::string e = "é";  // NFKC, lower-case and possessive leave it be
  for (const std::string& s : RandomAsciiTexts()) {
    SCOPED_TRACE("text: [" + s + "]");
    EXPECT_EQ(detail::normalize_nfkc_utf8(Cat(e, s)),
              Cat(e, detail::normalize_nfkc_utf8(s)));
    EXPECT_EQ(detail::lowercase_utf8(Cat(e, s)),
              Cat(e, detail::lowercase_utf8(s)));
    EXPECT_EQ(detail::ascii_fold_utf8(Cat(e, s)),
              Cat("e", detail::ascii_fold_utf8(s)));
    EXPECT_EQ(detail::strip_english_possessive_suffix(Cat(e, s)),
              Cat(e, detail::strip_english_possessive_suffix(s)));
    for (int flags = 0; flags < 8; ++flags) {
      const bool nfkc = flags & 1, possessive = flags & 2, lower = flags & 4;
      EXPECT_EQ(detail::normalize_english_token_utf8(Cat(e, s), nfkc,
                                                     possessive, lower),
                Cat(e, detail::normalize_english_token_utf8(s, nfkc, possessive,
                                                            lower)))
          << "flags " << flags;
    }
  }
}

TEST(AsciiFastPathTest, TokenizerMatchesTheIcuPath) {
  // "é" is a word of its own and the space a hard boundary, so the rest of
  // the text segments as it does alone, two code units further on.
  for (std::uint64_t max : {std::uint64_t{3}, std::uint64_t{255}}) {
    const StandardTokenizer tokenizer(max);
    for (const std::string& s : RandomAsciiTexts()) {
      SCOPED_TRACE("text: [" + s + "]");
      std::vector<Token> expected = tokenizer.tokenize(s);
      for (Token& t : expected) {
        t.start_offset += 2;
        t.end_offset += 2;
        ++t.position;
      }
      expected.insert(expected.begin(), Token{"é", 0, 1, 0, 1, false});
      EXPECT_EQ(tokenizer.tokenize(Cat("é ", s)), expected);
    }
  }
}

}  // namespace
}  // namespace kestrune
