// Copyright kestrune authors.

#include "unicode.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>
#include <stdexcept>

#include "ascii.h"

namespace kestrune::detail {

// Checks text and converts it between UTF-8 and the UTF-16 that ICU works on. Decoding goes
// through ICU after check_text_length, so narrowing the size to 32 bits loses nothing; encoding is
// a single pass over a buffer sized for the worst case. Ill-formed input does not stop a
// conversion but turns into U+FFFD, so a caller that must reject it has to ask is_well_formed_utf8
// first.
void check_text_length(std::string_view text) {
  if (text.size() > kMaxTextBytes) {
    throw std::length_error("text too long");
  }
}

bool is_ascii(std::string_view text) noexcept {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t acc = 0;
  for (; n >= 32; p += 32, n -= 32) {
    std::uint64_t w[4];
    std::memcpy(w, p, sizeof w);
    if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) return false;
  }
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    acc |= w;
  }
  for (; n > 0; ++p, --n) acc |= static_cast<unsigned char>(*p);
  // The two tail loops only gather bits for this one test; an empty text leaves acc at 0 and
  // counts as ASCII.
  return (acc & kHighBits) == 0;
}

bool is_well_formed_utf8(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int64_t>(text.size());
  for (std::int64_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    // U8_NEXT moves i past the sequence and makes c negative when it is ill-formed.
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

icu::UnicodeString decode_utf8(std::string_view text) {
  check_text_length(text);
  // fromUTF8 substitutes U+FFFD for each maximal ill-formed subsequence.
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string encode_utf8(const char16_t* units, std::size_t length) {
  std::string out;
  encode_utf8_into(units, length, out);
  return out;
}

void encode_utf8_into(const char16_t* units, std::size_t length,
                      std::string& out) {
  out.resize(length * 3);  // one unit never needs more than 3 bytes
  char* o = out.data();
  std::size_t i = 0;
  while (i < length) {
    std::uint32_t c = units[i++];
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      continue;
    }
    if (U16_IS_SURROGATE(c)) {
      if (U16_IS_SURROGATE_LEAD(c) && i < length && U16_IS_TRAIL(units[i])) {
        // A pair has 6 bytes reserved and fills 4: D83D DE00 becomes U+1F600, written F0 9F 98 80.
        c = U16_GET_SUPPLEMENTARY(c, units[i]);
        ++i;
      } else {
        // The unit after a lone lead is not consumed, so D83D followed by "a" gives U+FFFD and
        // then "a".
        c = 0xFFFD;
      }
    }
    if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (c >> 18));
      *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

}  // namespace kestrune::detail
