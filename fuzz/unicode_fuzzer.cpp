// Copyright kestrune authors.
//
// The UTF plumbing's fast paths against plain references: the
// word-at-a-time ASCII test against a byte loop at every alignment, and the
// UTF-16 to UTF-8 encoder (unpaired surrogates become U+FFFD) against ICU's.
//
// Input: the bytes are the text for the ASCII test and, read as
// little-endian pairs, the UTF-16 units for the encoder.

#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::size_t skip = 0; skip < 8 && skip <= size; ++skip) {
    const std::string_view part = text.substr(skip);
    bool ascii = true;
    for (const char c : part) {
      ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    KESTRUNE_FUZZ_CHECK(kestrune::detail::is_ascii(part) == ascii);
  }

  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::string encoded =
      kestrune::detail::encode_utf8(units.data(), units.size());
  std::string expected;
  icu::UnicodeString(units.data(), static_cast<std::int32_t>(units.size()))
      .toUTF8String(expected);
  KESTRUNE_FUZZ_CHECK(encoded == expected);
  KESTRUNE_FUZZ_CHECK(kestrune::fuzz::well_formed(encoded));
  return 0;
}
