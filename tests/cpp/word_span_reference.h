// Copyright kestrune authors.
//
// The word segments the block scanner must find, by the byte scanner (the
// segments that start with a letter, digit or "_"), and the block scanner's
// own, in the same form; shared by the tests and the fuzz target.

#ifndef KESTRUNE_TESTS_CPP_WORD_SPAN_REFERENCE_H_
#define KESTRUNE_TESTS_CPP_WORD_SPAN_REFERENCE_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "ascii_word_spans.h"
#include "word_break.h"

namespace kestrune::reference {

inline std::vector<detail::WordSegment> ByteScannerWords(
    std::string_view text, const detail::AsciiWordProfile& profile) {
  const auto& classes = detail::ascii_word_classes_of(profile);
  std::vector<detail::WordSegment> out;
  for (const detail::WordSegment& s :
       detail::scan_ascii_segments(text, profile)) {
    const auto c = classes.of[static_cast<unsigned char>(
        text[static_cast<std::size_t>(s.start)])];
    if (c == detail::kLetter || c == detail::kDigit ||
        c == detail::kUnderscore) {
      out.push_back({s.start, s.end, 0});
    }
  }
  return out;
}

inline std::vector<detail::WordSegment> BlockScannerWords(
    std::string_view text, const detail::AsciiWordProfile& profile) {
  std::vector<detail::WordSegment> out;
  detail::scan_ascii_word_spans(
      text.data(), text.size(), profile,
      [&out](std::int32_t start, std::int32_t end) {
        out.push_back({start, end, 0});
      });
  return out;
}

}  // namespace kestrune::reference

#endif  // KESTRUNE_TESTS_CPP_WORD_SPAN_REFERENCE_H_
