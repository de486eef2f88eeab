// Copyright kestrune authors.
//
// Per-token normalization for the analyzer's one-pass pipeline: the results
// of normalize_english_token_utf8 and ascii_fold_utf8, computed in the
// token's own buffer. Tokens from the tokenizer are always well-formed UTF-8,
// which lets the non-ASCII path use ICU's UTF-8 operations directly (no
// UTF-16 round trip) and skip NFKC for text ICU reports as normalized.

#ifndef KESTRUNE_SRC_NORMALIZE_IN_PLACE_H_
#define KESTRUNE_SRC_NORMALIZE_IN_PLACE_H_

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ascii.h"

namespace kestrune::detail {

// normalize_english_token_utf8(text, nfkc, possessive, lowercase), for
// well-formed UTF-8 `text`.
void normalize_english_token_in_place(std::string& text, bool nfkc,
                                      bool possessive, bool lowercase);

// The short track of tokens of one- and two-byte characters: when all that
// normalize_english_token_in_place(.., nfkc, false, lowercase) does to the
// `n` bytes of well-formed UTF-8 at `s` is lower-casing that keeps every
// character's length (each character NFKC-stable when `nfkc`, none that
// ICU must lower-case), lower-cases the two-byte characters in place (when
// `lowercase`) and returns true; otherwise returns false, the bytes
// unspecified. ASCII bytes are left as they are: the caller lower-cases them
// while it copies the token. Reads up to seven bytes past the token, which
// must be readable.
// Inline: it runs once per token, and most tokens are a few characters.
inline bool lowercase_two_byte_token_in_place(char* s, std::size_t n,
                                              bool nfkc, bool lowercase);

// For each two-byte character, what the short track makes of it under
// (nfkc, lowercase), as the two bytes to store in its place (in memory
// order): its lower case (itself when not lower-casing), or
// kTwoByteRefused when the track must leave the token to the full path
// (never a character's bytes: 0xFF is no UTF-8 byte). Indexed by
// two_byte_index().
inline constexpr std::uint16_t kTwoByteRefused = 0xFFFF;
const std::uint16_t* two_byte_track(bool nfkc, bool lowercase);

// The track's index of the two-byte sequence `lead`, `continuation`: its
// code point, computed without masking off either byte's marker bits (a
// lead byte is 0xC2..0xDF, a continuation 0x80..0xBF), kept inside the
// table whatever the bytes.
constexpr unsigned two_byte_index(unsigned lead, unsigned continuation) {
  return ((lead << 6) + continuation - ((0xC0u << 6) + 0x80u)) & 0x7FFu;
}

// ascii_fold_utf8(text).
void ascii_fold_in_place(std::string& text);

namespace two_byte_tracks {
// The four tables of two_byte_track(), by (nfkc ? 2 : 0) + (lowercase ? 1 :
// 0), once built; null before.
inline std::atomic<const std::uint16_t*> built{nullptr};
}  // namespace two_byte_tracks

inline bool lowercase_two_byte_token_in_place(char* s, std::size_t n,
                                              bool nfkc, bool lowercase) {
  const std::uint16_t* tables =
      two_byte_tracks::built.load(std::memory_order_acquire);
  const std::uint16_t* out =
      tables != nullptr
          ? tables + ((nfkc ? 2 : 0) + (lowercase ? 1 : 0)) * 0x800
          : two_byte_track(nfkc, lowercase);
  auto* b = reinterpret_cast<unsigned char*>(s);
  for (std::size_t i = 0; i < n;) {
    const unsigned c = b[i];
    if (c < 0x80) {
      // To the next non-ASCII byte, up to eight bytes on (the bytes read
      // past the token are not taken).
      std::uint64_t w;
      std::memcpy(&w, b + i, 8);
      const std::uint64_t high = w & kHighBits;
      i += high == 0 ? 8
                     : static_cast<std::size_t>(
                           std::endian::native == std::endian::little
                               ? std::countr_zero(high) / 8
                               : std::countl_zero(high) / 8);
      continue;
    }
    if (c >= 0xE0 || i + 1 >= n) return false;
    const std::uint16_t o = out[two_byte_index(c, b[i + 1])];
    if (o == kTwoByteRefused) return false;
    std::memcpy(b + i, &o, 2);
    i += 2;
  }
  return true;
}

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_NORMALIZE_IN_PLACE_H_
