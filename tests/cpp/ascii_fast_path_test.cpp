// The ASCII fast paths must give what the ICU paths give. Prefixing an ASCII
// text with a non-ASCII word forces the ICU path over the same content, so
// the two implementations are checked against each other on random texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ascii.h"
#include "standard_tokenizer.h"
#include "unicode.h"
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

// The word-at-a-time copy against a byte loop, for every word of every
// range of up to 20 bytes; each range is its own heap block, so the sanitizer
// build catches a read outside it.
TEST(AsciiFastPathTest, WordCopyMatchesAByteLoop) {
  std::mt19937 rng(1216);
  const std::string bytes = "aZAz@[`{09 '\x80\xC3\xA9\xFF";
  std::uniform_int_distribution<std::size_t> pick(0, bytes.size() - 1);
  for (std::size_t size = 1; size <= 20; ++size) {
    for (int round = 0; round < 20; ++round) {
      std::vector<char> range(size);
      for (char& c : range) c = bytes[pick(rng)];
      const char* lo = range.data();
      const char* hi = lo + size;
      for (std::size_t at = 0; at < size; ++at) {
        for (std::size_t n = 1; at + n <= size; ++n) {
          for (bool lower : {false, true}) {
            char out[24];
            std::memset(out, 0x55, sizeof out);
            const std::uint64_t seen =
                detail::copy_ascii_words(lo + at, n, lo, hi, lower, out);
            if (size < 8) {
              EXPECT_EQ(seen, detail::kNoWordCopy);
              continue;
            }
            std::string expected(lo + at, n);
            if (lower) detail::ascii_lowercase_in_place(expected);
            expected.append((8 - n % 8) % 8, '\0');
            EXPECT_EQ(std::string(out, expected.size()), expected)
                << "size " << size << " at " << at << " n " << n;
            EXPECT_EQ((seen & 0x8080808080808080ull) != 0,
                      !detail::is_ascii(std::string_view(lo + at, n)));
          }
        }
      }
    }
  }
}

// The count of leading ASCII letters in eight bytes against a byte loop:
// every byte value at every position, in words otherwise of letters, and
// random words of the bytes around the letters' edges.
TEST(AsciiFastPathTest, LetterPrefixMatchesAByteLoop) {
  auto by_bytes = [](const char* p) {
    std::size_t n = 0;
    while (n < 8 && detail::is_ascii_letter(static_cast<unsigned char>(p[n])) &&
           static_cast<unsigned char>(p[n]) < 0x80) {
      ++n;
    }
    return n;
  };
  auto check = [&](const char (&bytes)[8]) {
    std::uint64_t w;
    std::memcpy(&w, bytes, 8);
    ASSERT_EQ(detail::ascii_letter_prefix(w), by_bytes(bytes))
        << std::string(bytes, 8);
  };
  for (int value = 0; value < 256; ++value) {
    for (int at = 0; at < 8; ++at) {
      char bytes[8] = {'a', 'Z', 'q', 'A', 'z', 'm', 'B', 'y'};
      bytes[at] = static_cast<char>(value);
      check(bytes);
    }
  }
  std::mt19937 rng(88);
  const std::string edges = "@AZ[`az{aZ\x80\xC1\xDA\xFA\xE1 0";
  for (int i = 0; i < 20000; ++i) {
    char bytes[8];
    for (char& c : bytes) c = edges[rng() % edges.size()];
    check(bytes);
  }
}

// The tokenizer's searches for where a non-ASCII region starts and ends
// read sixteen or eight bytes at a time and take a non-ASCII byte of them
// from their high bits; here the bytes are scanned one by one. Texts are
// ASCII runs around the merge gap's length with non-ASCII bytes at every
// offset.
TEST(AsciiFastPathTest, RegionSearchMatchesAByteScan) {
  using detail::word_tokens::kMergeGap;
  auto by_bytes = [](const std::string& s, std::size_t last) {
    const std::size_t n = s.size();
    for (std::size_t i = last + 1; i < n && i - last <= kMergeGap;) {
      const std::size_t step = i + detail::word_tokens::kGapStep <= n
                                   ? detail::word_tokens::kGapStep
                               : i + 8 <= n ? 8
                                            : 1;
      for (std::size_t k = 0; k < step; ++k) {
        if (static_cast<unsigned char>(s[i + k]) >= 0x80) last = i + k;
      }
      i += step;
    }
    return last;
  };
  std::mt19937 rng(2317);
  std::uniform_int_distribution<std::size_t> run(0, kMergeGap + 20);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (int piece = coin(rng) + 2; piece > 0; --piece) {
      for (std::size_t k = run(rng) % (coin(rng) == 0 ? 9 : kMergeGap + 20);
           k > 0; --k) {
        text.push_back(coin(rng) == 0 ? ' ' : 'a');
      }
      text.append(coin(rng) == 0 ? "\xFF" : "\xC3\xA9");
    }
    // The first non-ASCII byte from each start (where a region begins).
    for (std::size_t from = 0; from <= text.size(); ++from) {
      std::size_t want = from;
      while (want < text.size() &&
             static_cast<unsigned char>(text[want]) < 0x80) {
        ++want;
      }
      ASSERT_EQ(detail::word_tokens::find_non_ascii(text.data(), from,
                                                    text.size()),
                want)
          << "text of " << text.size() << " bytes, from " << from;
    }
    for (std::size_t q = 0; q < text.size(); ++q) {
      if (static_cast<unsigned char>(text[q]) < 0x80) continue;
      ASSERT_EQ(detail::word_tokens::last_non_ascii_before_gap(
                    text.data(), q, text.size()),
                by_bytes(text, q))
          << "text of " << text.size() << " bytes, from " << q;
    }
  }
}

}  // namespace
}  // namespace kestrune
