// Copyright kestrune authors.
//
// UTF-8 <-> UTF-16 plumbing shared by the ICU-backed components.

#ifndef KESTRUNE_SRC_UNICODE_H_
#define KESTRUNE_SRC_UNICODE_H_

#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace kestrune::detail {

// ICU indexes are signed 32-bit; a UTF-8 text no longer than this decodes to
// at most as many UTF-16 code units.
inline constexpr std::size_t kMaxTextBytes =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// Throws std::length_error when the text cannot be indexed by ICU. Checked
// before anything reads the text.
void check_text_length(std::string_view text);

// True when no byte is 0x80 or above. Word-at-a-time scan.
bool is_ascii(std::string_view text) noexcept;

// True when the bytes are well-formed UTF-8.
bool is_well_formed_utf8(std::string_view text) noexcept;

// The code point of the UTF-8 sequence at `b` (`left` > 0 bytes from there
// to the end of the text) and its length in bytes, or -1 when the sequence
// is not well-formed: an overlong form, a surrogate, a code point above
// U+10FFFF or a truncated sequence.
inline int decode_utf8_sequence(const unsigned char* b, std::size_t left,
                                std::uint32_t& cp) noexcept {
  const unsigned c = b[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  if (left < len || b[1] < lo || b[1] > hi) return -1;
  cp = (cp << 6) | (b[1] & 0x3Fu);
  for (std::size_t k = 2; k < len; ++k) {
    if ((b[k] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b[k] & 0x3Fu);
  }
  return static_cast<int>(len);
}

// Decodes UTF-8 with every ill-formed sequence replaced by U+FFFD. Checks the
// length first.
icu::UnicodeString decode_utf8(std::string_view text);

// Encodes UTF-16 as UTF-8, writing U+FFFD for each unpaired surrogate, so the
// result is always well-formed.
std::string encode_utf8(const char16_t* units, std::size_t length);
// The same into `out`, replacing its contents and keeping its capacity.
void encode_utf8_into(const char16_t* units, std::size_t length,
                      std::string& out);
inline std::string encode_utf8(const icu::UnicodeString& s) {
  return encode_utf8(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_UNICODE_H_
