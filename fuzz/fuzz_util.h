// Copyright kestrune authors.
//
// Helpers shared by the fuzz targets: option bytes taken from the front of
// the input, invariant checks that abort (so libFuzzer keeps the input), and
// small reference computations on ICU.

#ifndef KESTRUNE_FUZZ_FUZZ_UTIL_H_
#define KESTRUNE_FUZZ_FUZZ_UTIL_H_

#include <unicode/unistr.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/english_analyzer.h"
#include "test_util.h"  // is_well_formed_utf8

namespace kestrune::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "invariant broken at %s:%d: %s\n", file, line, what);
  std::abort();
}

#define KESTRUNE_FUZZ_CHECK(cond) \
  ((cond) ? (void)0 : ::kestrune::fuzz::fail(#cond, __FILE__, __LINE__))

// The input as option bytes followed by text. Bytes past the end read as 0,
// so every input, the empty one included, is usable.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t take_byte() {
    if (bytes_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return b;
  }

  // The rest up to `separator` (which is consumed), or all of it.
  std::string_view take_until(std::string_view separator) {
    const std::size_t at = bytes_.find(separator);
    std::string_view part = bytes_.substr(0, at);
    bytes_.remove_prefix(at == std::string_view::npos ? bytes_.size()
                                                      : at + separator.size());
    return part;
  }

  std::string_view rest() const { return bytes_; }

 private:
  std::string_view bytes_;
};

inline bool bit(std::uint8_t byte, int n) { return ((byte >> n) & 1) != 0; }

inline bool well_formed(const std::string& s) { return is_well_formed_utf8(s); }

// The UTF-16 length of a text after ill-formed sequences become U+FFFD, the
// unit token offsets count.
inline std::uint64_t utf16_length(std::string_view text) {
  return static_cast<std::uint64_t>(
      icu::UnicodeString::fromUTF8(
          icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
          .length());
}

// Up to `count` words of the text split at ASCII spaces, for word sets.
inline std::vector<std::string> first_words(std::string_view text,
                                            std::size_t count) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (words.size() < count && i < text.size()) {
    const std::size_t end = std::min(text.find(' ', i), text.size());
    if (end > i) words.emplace_back(text.substr(i, end - i));
    i = end + 1;
  }
  return words;
}

// English analyzer options from a flag byte (bits 0-6: normalization,
// lower case, possessive, stop filter, stemming, folding, default stop
// words) and a byte choosing word sets: words of the text itself (bits 0-2:
// how many) as stop words (bit 3) and stem exclusions (bit 4), so that both
// sets actually match.
inline EnglishAnalyzerOptions english_options(std::uint8_t flags,
                                              std::uint8_t sets,
                                              std::string_view text) {
  EnglishAnalyzerOptions options;
  options.unicode_normalization = bit(flags, 0);
  options.lowercase = bit(flags, 1);
  options.english_possessive = bit(flags, 2);
  options.stop_filter = bit(flags, 3);
  options.stemming = bit(flags, 4);
  options.ascii_folding = bit(flags, 5);
  options.use_default_stop_words = bit(flags, 6);
  const std::vector<std::string> words = first_words(text, sets & 7);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (bit(sets, 3) && i % 2 == 0) options.stop_words.insert(words[i]);
    if (bit(sets, 4) && i % 2 == 1) options.stem_exclusion_set.insert(words[i]);
  }
  return options;
}

inline std::string join(const std::vector<std::string>& parts,
                        std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace kestrune::fuzz

#endif  // KESTRUNE_FUZZ_FUZZ_UTIL_H_
