// Shared helpers for the C++ tests.

#ifndef KESTRUNE_TESTS_CPP_TEST_UTIL_H_
#define KESTRUNE_TESTS_CPP_TEST_UTIL_H_

#include <ostream>
#include <string>
#include <vector>

#include "kestrune/token.h"

namespace kestrune {

// gtest prints tokens readably on failure.
inline void PrintTo(const Token& t, std::ostream* os) {
  *os << "{\"" << t.text << "\" [" << t.start_offset << "," << t.end_offset
      << ") pos " << t.position << " inc " << t.position_increment
      << (t.keyword ? " keyword" : "") << "}";
}

// Copies the texts in token order, leaving out offsets, positions and flags, for tests that
// compare words only.
inline std::vector<std::string> texts(const std::vector<Token>& tokens) {
  std::vector<std::string> out;
  for (const Token& t : tokens) out.push_back(t.text);
  return out;
}

// True when s is well-formed UTF-8 (no surrogates, no overlongs).
inline bool is_well_formed_utf8(const std::string& s) {
  std::size_t i = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    const unsigned c = b[i];
    std::size_t n;
    // Allowed range of the second byte, narrowed below for some lead bytes.
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;
      // ED A0 80 would be U+D800, the first surrogate.
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      // F4 90 would pass U+10FFFF.
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The last continuation byte is at i + n, so this check must come before the reads below.
    if (i + n >= s.size()) return false;  // truncated sequence
    if (b[i + 1] < lo || b[i + 1] > hi) return false;
    // Only the second byte has a narrowed range; later ones take any continuation byte.
    for (std::size_t k = 2; k <= n; ++k) {
      if (b[i + k] < 0x80 || b[i + k] > 0xBF) return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace kestrune

#endif  // KESTRUNE_TESTS_CPP_TEST_UTIL_H_
