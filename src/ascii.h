// Copyright kestrune authors.
//
// ASCII fast-path helpers: English text is mostly ASCII, and these never need
// ICU.

#ifndef KESTRUNE_SRC_ASCII_H_
#define KESTRUNE_SRC_ASCII_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrune::detail {

// Bit 7 of each of eight bytes: a 64-bit word of text is ASCII when it has
// none of them.
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

constexpr bool has_non_ascii_byte(std::uint64_t w) noexcept {
  return (w & kHighBits) != 0;
}

// ASCII white space as isspace() of the C locale sees it, fixed so that a
// process locale cannot change how text parses. U+00A0 and other non-ASCII
// spaces are not included.
constexpr bool is_ascii_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// `n` rounded up to a multiple of 8.
constexpr std::size_t padded_size(std::size_t n) noexcept {
  return (n + 7) & ~std::size_t{7};
}

inline bool is_ascii_letter(unsigned c) noexcept {
  return ((c | 0x20u) - 'a') < 26u;
}

inline void ascii_lowercase_in_place(std::string& s) noexcept {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
}

// Eight bytes with each of 'A' to 'Z' lower-cased; other bytes, non-ASCII
// ones included, unchanged.
inline std::uint64_t ascii_lowercase_word(std::uint64_t w) noexcept {
  const std::uint64_t low7 = w & ~kHighBits;
  // Bit 7 of each byte: the low seven bits are >= 'A', resp. > 'Z'. The
  // sums never carry into the next byte.
  const std::uint64_t from_a = low7 + 0x3F3F3F3F3F3F3F3Full;
  const std::uint64_t past_z = low7 + 0x2525252525252525ull;
  const std::uint64_t upper = from_a & ~past_z & ~w & kHighBits;
  return w | (upper >> 2);  // 0x80 >> 2 is 0x20, the case bit
}

// How many of the eight bytes of `w`, in memory order, are ASCII letters
// before the first that is not one (8: all are).
inline std::size_t ascii_letter_prefix(std::uint64_t w) noexcept {
  const std::uint64_t low7 = (w | 0x2020202020202020ull) & ~kHighBits;
  // Bit 7 of each byte: the low seven bits, lower-cased, are >= 'a', resp.
  // > 'z'. The sums never carry into the next byte.
  const std::uint64_t from_a = low7 + 0x1F1F1F1F1F1F1F1Full;
  const std::uint64_t past_z = low7 + 0x0505050505050505ull;
  const std::uint64_t others = ~(from_a & ~past_z & ~w) & kHighBits;
  if (others == 0) return 8;
  return static_cast<std::size_t>(std::endian::native == std::endian::little
                                      ? std::countr_zero(others)
                                      : std::countl_zero(others)) /
         8;
}

// Copies the `n` bytes at `word` (1 <= n <= 8 * words) into `out` as
// ceil(n / 8) 64-bit stores, lower-cased if `lowercase`, zero after the word
// up to the end of the last one, and returns the OR of the bytes copied (bit
// 7 set when one is not ASCII). Whole-word stores let later 64-bit loads of
// `out` be forwarded from the store buffer; byte stores would stall them.
// Reads only within [lo, hi), which must contain the word; returns
// kNoWordCopy, writing nothing, when that range is under eight bytes.
inline constexpr std::uint64_t kNoWordCopy = ~std::uint64_t{0};
inline std::uint64_t copy_ascii_words(const char* word, std::size_t n,
                                      const char* lo, const char* hi,
                                      bool lowercase, char* out) noexcept {
  if (std::endian::native != std::endian::little || hi - lo < 8) {
    return kNoWordCopy;
  }
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i < n; i += 8) {
    std::uint64_t w;
    const std::size_t left = n - i;
    if (left >= 8) {
      std::memcpy(&w, word + i, 8);
    } else {
      if (hi - (word + i) >= 8) {
        std::memcpy(&w, word + i, 8);
      } else {
        // Near the end of the range: its last eight bytes, shifted down
        // (little-endian loads) to start at the word's.
        std::memcpy(&w, hi - 8, 8);
        w >>= 8 * static_cast<std::size_t>(word + i - (hi - 8));
      }
      w &= (std::uint64_t{1} << (8 * left)) - 1;
    }
    seen |= w;
    if (lowercase) w = ascii_lowercase_word(w);
    std::memcpy(out + i, &w, 8);
  }
  return seen;
}

// Copies the `n` <= 16 ASCII bytes at `word`, which has 16 readable bytes,
// into the 16 bytes at `out`, lower-cased if `lowercase`, zero after the
// word: with SSE2, one load, one store and a few compares.
inline void copy_short_ascii_word(const char* word, std::size_t n,
                                  bool lowercase, char* out) noexcept {
#if defined(__SSE2__)
  // Sixteen bytes of 0xFF, then sixteen of zero: the mask of the first n
  // bytes starts 16 - n bytes in.
  static constexpr char kPrefix[32] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1};
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(word));
  if (lowercase) {
    const __m128i upper =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                      _mm_cmpgt_epi8(_mm_set1_epi8('Z' + 1), v));
    v = _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
  }
  const __m128i keep =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPrefix + 16 - n));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(v, keep));
#else
  for (std::size_t i = 0; i < 16; ++i) {
    const auto c = static_cast<unsigned char>(i < n ? word[i] : 0);
    const bool upper = lowercase && c - unsigned{'A'} < 26u;
    out[i] = static_cast<char>(c + (upper ? 0x20 : 0));
  }
#endif
}

// A string of up to kInlineStringBytes lives inside the object. Built from
// a copy of exactly that many bytes and then cut to its size, a short string
// costs a few moves instead of a copy whose size is known only at run time;
// the source must have the bytes readable.
inline constexpr std::size_t kInlineStringBytes = 15;

// Ends in "'s" or "'S" (U+0027 only: the other apostrophes are not ASCII).
inline bool ends_with_ascii_possessive(std::string_view s) noexcept {
  return s.size() >= 2 && (s.back() == 's' || s.back() == 'S') &&
         s[s.size() - 2] == '\'';
}

// The ASCII path of normalize_english_token_utf8, in place (NFKC maps ASCII
// to itself).
inline void normalize_ascii_english_token_in_place(std::string& s,
                                                   bool strip_possessive,
                                                   bool lowercase) noexcept {
  if (strip_possessive && ends_with_ascii_possessive(s)) s.resize(s.size() - 2);
  if (lowercase) ascii_lowercase_in_place(s);
}

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_ASCII_H_
