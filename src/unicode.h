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
