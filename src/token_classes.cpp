// Copyright kestrune authors.

#include "token_classes.h"

#include <unicode/utf8.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "ascii.h"
#include "unicode.h"

namespace kestrune::detail {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Extended_Pictographic as of Unicode 16, with `emoji` set where a
// pictograph is shown as an emoji by default (Emoji_Presentation, and the
// code points at or above U+1F000 reserved for future emoji). Regional
// indicators and skin tone modifiers are handled on their own.
struct PictographRange {
  char32_t first;
  char32_t last;
  bool emoji;
};
constexpr PictographRange kPictographs[] = {
    {0x00A9, 0x00A9, 0}, {0x00AE, 0x00AE, 0}, {0x203C, 0x203C, 0},
    {0x2049, 0x2049, 0}, {0x2122, 0x2122, 0}, {0x2139, 0x2139, 0},
    {0x2194, 0x2199, 0}, {0x21A9, 0x21AA, 0}, {0x231A, 0x231B, 1},
    {0x2328, 0x2328, 0}, {0x2388, 0x2388, 0}, {0x23CF, 0x23CF, 0},
    {0x23E9, 0x23EC, 1}, {0x23ED, 0x23EF, 0}, {0x23F0, 0x23F0, 1},
    {0x23F1, 0x23F2, 0}, {0x23F3, 0x23F3, 1}, {0x23F8, 0x23FA, 0},
    {0x24C2, 0x24C2, 0}, {0x25AA, 0x25AB, 0}, {0x25B6, 0x25B6, 0},
    {0x25C0, 0x25C0, 0}, {0x25FB, 0x25FC, 0}, {0x25FD, 0x25FE, 1},
    {0x2600, 0x2605, 0}, {0x2607, 0x2612, 0}, {0x2614, 0x2615, 1},
    {0x2616, 0x2647, 0}, {0x2648, 0x2653, 1}, {0x2654, 0x267E, 0},
    {0x267F, 0x267F, 1}, {0x2680, 0x2685, 0}, {0x2690, 0x2692, 0},
    {0x2693, 0x2693, 1}, {0x2694, 0x26A0, 0}, {0x26A1, 0x26A1, 1},
    {0x26A2, 0x26A9, 0}, {0x26AA, 0x26AB, 1}, {0x26AC, 0x26BC, 0},
    {0x26BD, 0x26BE, 1}, {0x26BF, 0x26C3, 0}, {0x26C4, 0x26C5, 1},
    {0x26C6, 0x26CD, 0}, {0x26CE, 0x26CE, 1}, {0x26CF, 0x26D3, 0},
    {0x26D4, 0x26D4, 1}, {0x26D5, 0x26E9, 0}, {0x26EA, 0x26EA, 1},
    {0x26EB, 0x26F1, 0}, {0x26F2, 0x26F3, 1}, {0x26F4, 0x26F4, 0},
    {0x26F5, 0x26F5, 1}, {0x26F6, 0x26F9, 0}, {0x26FA, 0x26FA, 1},
    {0x26FB, 0x26FC, 0}, {0x26FD, 0x26FD, 1}, {0x26FE, 0x2704, 0},
    {0x2705, 0x2705, 1}, {0x2708, 0x2709, 0}, {0x270A, 0x270B, 1},
    {0x270C, 0x2712, 0}, {0x2714, 0x2714, 0}, {0x2716, 0x2716, 0},
    {0x271D, 0x271D, 0}, {0x2721, 0x2721, 0}, {0x2728, 0x2728, 1},
    {0x2733, 0x2734, 0}, {0x2744, 0x2744, 0}, {0x2747, 0x2747, 0},
    {0x274C, 0x274C, 1}, {0x274E, 0x274E, 1}, {0x2753, 0x2755, 1},
    {0x2757, 0x2757, 1}, {0x2763, 0x2767, 0}, {0x2795, 0x2797, 1},
    {0x27A1, 0x27A1, 0}, {0x27B0, 0x27B0, 1}, {0x27BF, 0x27BF, 1},
    {0x2934, 0x2935, 0}, {0x2B05, 0x2B07, 0}, {0x2B1B, 0x2B1C, 1},
    {0x2B50, 0x2B50, 1}, {0x2B55, 0x2B55, 1}, {0x3030, 0x3030, 0},
    {0x303D, 0x303D, 0}, {0x3297, 0x3297, 0}, {0x3299, 0x3299, 0},
    {0x1F000, 0x1F003, 0}, {0x1F004, 0x1F004, 1}, {0x1F005, 0x1F02B, 0},
    {0x1F02C, 0x1F02F, 1}, {0x1F030, 0x1F093, 0}, {0x1F094, 0x1F09F, 1},
    {0x1F0A0, 0x1F0AE, 0}, {0x1F0AF, 0x1F0B0, 1}, {0x1F0B1, 0x1F0BF, 0},
    {0x1F0C0, 0x1F0C0, 1}, {0x1F0C1, 0x1F0CE, 0}, {0x1F0CF, 0x1F0D0, 1},
    {0x1F0D1, 0x1F0F5, 0}, {0x1F0F6, 0x1F0FF, 1}, {0x1F10D, 0x1F10F, 0},
    {0x1F12F, 0x1F12F, 0}, {0x1F16C, 0x1F171, 0}, {0x1F17E, 0x1F17F, 0},
    {0x1F18E, 0x1F18E, 1}, {0x1F191, 0x1F19A, 1}, {0x1F1AD, 0x1F1AD, 0},
    {0x1F1AE, 0x1F1E5, 1}, {0x1F201, 0x1F201, 1}, {0x1F202, 0x1F202, 0},
    {0x1F203, 0x1F20F, 1}, {0x1F21A, 0x1F21A, 1}, {0x1F22F, 0x1F22F, 1},
    {0x1F232, 0x1F236, 1}, {0x1F237, 0x1F237, 0}, {0x1F238, 0x1F23A, 1},
    {0x1F23C, 0x1F23F, 1}, {0x1F249, 0x1F25F, 1}, {0x1F260, 0x1F265, 0},
    {0x1F266, 0x1F320, 1}, {0x1F321, 0x1F32C, 0}, {0x1F32D, 0x1F335, 1},
    {0x1F336, 0x1F336, 0}, {0x1F337, 0x1F37C, 1}, {0x1F37D, 0x1F37D, 0},
    {0x1F37E, 0x1F393, 1}, {0x1F394, 0x1F39F, 0}, {0x1F3A0, 0x1F3CA, 1},
    {0x1F3CB, 0x1F3CE, 0}, {0x1F3CF, 0x1F3D3, 1}, {0x1F3D4, 0x1F3DF, 0},
    {0x1F3E0, 0x1F3F0, 1}, {0x1F3F1, 0x1F3F3, 0}, {0x1F3F4, 0x1F3F4, 1},
    {0x1F3F5, 0x1F3F7, 0}, {0x1F3F8, 0x1F3FA, 1}, {0x1F400, 0x1F43E, 1},
    {0x1F43F, 0x1F43F, 0}, {0x1F440, 0x1F440, 1}, {0x1F441, 0x1F441, 0},
    {0x1F442, 0x1F4FC, 1}, {0x1F4FD, 0x1F4FE, 0}, {0x1F4FF, 0x1F53D, 1},
    {0x1F546, 0x1F54A, 0}, {0x1F54B, 0x1F54E, 1}, {0x1F54F, 0x1F54F, 0},
    {0x1F550, 0x1F567, 1}, {0x1F568, 0x1F579, 0}, {0x1F57A, 0x1F57A, 1},
    {0x1F57B, 0x1F594, 0}, {0x1F595, 0x1F596, 1}, {0x1F597, 0x1F5A3, 0},
    {0x1F5A4, 0x1F5A4, 1}, {0x1F5A5, 0x1F5FA, 0}, {0x1F5FB, 0x1F64F, 1},
    {0x1F680, 0x1F6C5, 1}, {0x1F6C6, 0x1F6CB, 0}, {0x1F6CC, 0x1F6CC, 1},
    {0x1F6CD, 0x1F6CF, 0}, {0x1F6D0, 0x1F6D2, 1}, {0x1F6D3, 0x1F6D4, 0},
    {0x1F6D5, 0x1F6DF, 1}, {0x1F6E0, 0x1F6EA, 0}, {0x1F6EB, 0x1F6EF, 1},
    {0x1F6F0, 0x1F6F3, 0}, {0x1F6F4, 0x1F6FF, 1}, {0x1F774, 0x1F776, 0},
    {0x1F777, 0x1F77A, 1}, {0x1F77B, 0x1F77F, 0}, {0x1F7D5, 0x1F7D9, 0},
    {0x1F7DA, 0x1F7FF, 1}, {0x1F80C, 0x1F80F, 1}, {0x1F848, 0x1F84F, 1},
    {0x1F85A, 0x1F85F, 1}, {0x1F888, 0x1F88F, 1}, {0x1F8AE, 0x1F8AF, 1},
    {0x1F8B0, 0x1F8BB, 0}, {0x1F8BC, 0x1F8BF, 1}, {0x1F8C0, 0x1F8C1, 0},
    {0x1F8C2, 0x1F8FF, 1}, {0x1F90C, 0x1F93A, 1}, {0x1F93C, 0x1F945, 1},
    {0x1F947, 0x1F9FF, 1}, {0x1FA00, 0x1FA53, 0}, {0x1FA54, 0x1FA5F, 1},
    {0x1FA60, 0x1FA6D, 0}, {0x1FA6E, 0x1FAFF, 1}, {0x1FC00, 0x1FFFD, 1}};

// 0: no pictograph; 1: shown as text by default; 2: as an emoji.
int pictograph(char32_t c) noexcept {
  if (c < 0xA9) return 0;
  const auto* it = std::upper_bound(
      std::begin(kPictographs), std::end(kPictographs), c,
      [](char32_t v, const PictographRange& r) { return v < r.first; });
  if (it == std::begin(kPictographs)) return 0;
  --it;
  if (c > it->last) return 0;
  return it->emoji ? 2 : 1;
}

bool is_regional_indicator(char32_t c) noexcept {
  return c >= 0x1F1E6 && c <= 0x1F1FF;
}
bool is_skin_tone(char32_t c) noexcept { return c >= 0x1F3FB && c <= 0x1F3FF; }

// Parts of emoji sequences that are no pictographs: variation selectors,
// combining marks for symbols (the keycap among them) and tags.
bool is_emoji_component(char32_t c) noexcept {
  return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xE0000 && c <= 0xE007F) || is_regional_indicator(c) ||
         is_skin_tone(c);
}

// Non-ASCII characters that end URLs and hashtags and start words: spaces,
// controls, punctuation and symbols of Latin-1 and of the general, CJK and
// compatibility punctuation blocks, and emoji. The joiners U+200C and U+200D
// belong to words.
bool is_separator(char32_t c) noexcept {
  if (c <= 0xFF) {
    if (c <= 0xBF) {
      return c != 0xAA && c != 0xB2 && c != 0xB3 && c != 0xB5 && c != 0xB9 &&
             c != 0xBA && (c < 0xBC || c > 0xBE);
    }
    return c == 0xD7 || c == 0xF7;
  }
  if (c >= 0x2000 && c <= 0x206F) return c != 0x200C && c != 0x200D;
  if (c >= 0x2E00 && c <= 0x2E7F) return true;
  if (c >= 0x3000 && c <= 0x301F) {
    return c <= 0x3003 || (c >= 0x3008 && c <= 0x3011) || c >= 0x3014;
  }
  if (c >= 0xFE10 && c <= 0xFE6B) return c <= 0xFE19 || c >= 0xFE30;
  if (c >= 0xFF01 && c <= 0xFF65) {
    return c <= 0xFF0F || (c >= 0xFF1A && c <= 0xFF20) ||
           (c >= 0xFF3B && c <= 0xFF40) || c >= 0xFF5B;
  }
  return c == 0x1680 || c == 0xFEFF || pictograph(c) != 0 ||
         is_emoji_component(c);
}

bool is_alnum(unsigned char b) noexcept {
  return (b >= '0' && b <= '9') || is_ascii_letter(b);
}
bool is_word_byte(unsigned char b) noexcept { return is_alnum(b) || b == '_'; }

class Scanner {
 public:
  Scanner(std::string_view text, const TokenClasses& classes,
          std::uint64_t max_units, std::vector<ClassSpan>& out)
      : s_(reinterpret_cast<const unsigned char*>(text.data())),
        n_(text.size()),
        classes_(classes),
        max_units_(max_units),
        out_(out) {}

  void run();

 private:
  struct Decoded {
    char32_t c = 0;
    std::size_t size = 1;
    bool ok = false;
  };

  // The well-formed code point at i, or ok = false (size 1).
  Decoded decode(std::size_t i) const noexcept {
    if (s_[i] < 0x80) return {s_[i], 1, true};
    auto j = static_cast<std::int64_t>(i);
    UChar32 c;
    U8_NEXT(s_, j, static_cast<std::int64_t>(n_), c);
    if (c < 0) return {};
    return {static_cast<char32_t>(c), static_cast<std::size_t>(j) - i, true};
  }

  // The code point at i when it is well-formed and equals c.
  bool at(std::size_t i, char32_t c) const noexcept {
    if (i >= n_) return false;
    const Decoded d = decode(i);
    return d.ok && d.c == c;
  }

  // A word ends before i: the end of the text, ASCII other than letters,
  // digits and "_", a separator or ill-formed UTF-8.
  bool word_end(std::size_t i) const noexcept {
    if (i >= n_) return true;
    if (s_[i] < 0x80) return !is_word_byte(s_[i]);
    const Decoded d = decode(i);
    return !d.ok || is_separator(d.c);
  }

  // UTF-16 code units of well-formed [b, e).
  std::uint64_t units(std::size_t b, std::size_t e) const noexcept {
    std::uint64_t u = 0;
    for (std::size_t i = b; i < e; ++i) {
      u += (s_[i] & 0xC0) != 0x80;
      u += s_[i] >= 0xF0;
    }
    return u;
  }

  // A candidate too long to be a token is words, its "@"s separators.
  void push(std::size_t b, std::size_t e, TokenClass kind) {
    if (kind == TokenClass::WORD || units(b, e) <= max_units_) {
      out_.push_back(ClassSpan{b, e, kind});
      return;
    }
    for (std::size_t k = b; k < e; ++k) {
      if (s_[k] == '@') out_.push_back(ClassSpan{k, k + 1, TokenClass::WORD});
    }
  }

  // A word may start at e, after a class token (whose last character is
  // well-formed): after ASCII other than word bytes, a separator or a part
  // of an emoji.
  bool starts_word(std::size_t e) const noexcept {
    if (s_[e - 1] < 0x80) return !is_word_byte(s_[e - 1]);
    std::size_t k = e - 1;
    while (k > 0 && (s_[k] & 0xC0) == 0x80) --k;
    const Decoded d = decode(k);
    return !d.ok || is_separator(d.c);
  }

  std::size_t domain(std::size_t i) const noexcept;
  std::size_t url(std::size_t i) const noexcept;
  std::size_t url_body(std::size_t i) const noexcept;
  std::size_t email(std::size_t i) const noexcept;
  std::size_t mention(std::size_t i) const noexcept;
  std::size_t hashtag(std::size_t i) const noexcept;
  std::size_t emoji_element(std::size_t i, bool& shown) const noexcept;
  std::size_t emoji(std::size_t i) const noexcept;

  const unsigned char* s_;
  std::size_t n_;
  const TokenClasses& classes_;
  std::uint64_t max_units_;
  std::vector<ClassSpan>& out_;
};

// The end of the longest domain at i: labels of [A-Za-z0-9-] (1 to 63
// bytes, no hyphen first or last) joined by single dots, at least two, the
// last starting with a letter, 253 bytes at most; kNone when there is none.
std::size_t Scanner::domain(std::size_t i) const noexcept {
  std::size_t end = kNone;
  std::size_t labels = 0;
  std::size_t pos = i;
  while (pos < n_ && pos - i < 253) {
    std::size_t j = pos;
    while (j < n_ && j - pos < 64 && (is_alnum(s_[j]) || s_[j] == '-')) ++j;
    std::size_t k = j;
    while (k > pos && s_[k - 1] == '-') --k;
    if (k == pos || s_[pos] == '-' || k - pos > 63 || k - i > 253) break;
    ++labels;
    if (labels >= 2 && is_ascii_letter(s_[pos])) end = k;
    if (k != j || j + 1 >= n_ || s_[j] != '.' || !is_alnum(s_[j + 1])) break;
    pos = j + 1;
  }
  return end;
}

// URL characters from i on: RFC 3986's, "%", and non-ASCII characters that
// are not separators.
std::size_t Scanner::url_body(std::size_t i) const noexcept {
  constexpr std::string_view kAsciiUrl = "-._~:/?#[]@!$&'()*+,;=%";
  while (i < n_) {
    const unsigned char b = s_[i];
    if (b < 0x80) {
      if (!is_alnum(b) && kAsciiUrl.find(static_cast<char>(b)) ==
                              std::string_view::npos) {
        break;
      }
      ++i;
      continue;
    }
    const Decoded d = decode(i);
    if (!d.ok || is_separator(d.c)) break;
    i += d.size;
  }
  return i;
}

std::size_t Scanner::url(std::size_t i) const noexcept {
  static constexpr std::string_view kSchemes[] = {
      "https://", "http://", "ftps://", "ftp://", "sftp://", "wss://", "ws://"};
  auto starts_with = [&](std::string_view prefix) {
    if (n_ - i < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
      unsigned char b = s_[i + k];
      if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 0x20);
      if (b != static_cast<unsigned char>(prefix[k])) return false;
    }
    return true;
  };
  std::size_t host = kNone;
  std::size_t end = kNone;
  for (const std::string_view scheme : kSchemes) {
    if (!starts_with(scheme)) continue;
    host = i + scheme.size();
    if (host >= n_) return kNone;
    const Decoded d = decode(host);
    const bool host_start =
        d.ok && (d.c < 0x80 ? is_alnum(s_[host]) || s_[host] == '['
                            : !is_separator(d.c));
    if (!host_start) return kNone;
    end = url_body(host);
    break;
  }
  if (host == kNone) {
    if (!starts_with("www.")) return kNone;
    // "www", a name and a top-level domain at least.
    const std::size_t d = domain(i);
    if (d == kNone || std::count(s_ + i, s_ + d, '.') < 2) return kNone;
    host = d;  // trimming stops at the domain's end
    end = d;
    if (d < n_ && (s_[d] == '/' || s_[d] == '?' || s_[d] == '#' ||
                   s_[d] == ':')) {
      end = url_body(d);
    }
  }
  // Punctuation that ends a sentence or closes a bracket opened before the
  // URL is not part of it.
  std::size_t opened = 0, closed = 0, opened_sq = 0, closed_sq = 0;
  for (std::size_t k = i; k < end; ++k) {
    opened += s_[k] == '(';
    closed += s_[k] == ')';
    opened_sq += s_[k] == '[';
    closed_sq += s_[k] == ']';
  }
  constexpr std::string_view kTrailing = ".,;:!?'\"*";
  while (end > host) {
    const unsigned char b = s_[end - 1];
    if (kTrailing.find(static_cast<char>(b)) != std::string_view::npos) {
      --end;
    } else if (b == ')' && closed > opened) {
      --end;
      --closed;
    } else if (b == ']' && closed_sq > opened_sq) {
      --end;
      --closed_sq;
    } else {
      break;
    }
  }
  return end;
}

// An address whose local part starts at i (a word start).
std::size_t Scanner::email(std::size_t i) const noexcept {
  std::size_t j = i;
  while (j < n_ && j - i <= 64 &&
         (is_alnum(s_[j]) || s_[j] == '.' || s_[j] == '_' || s_[j] == '%' ||
          s_[j] == '+' || s_[j] == '-')) {
    ++j;
  }
  if (j - i > 64 || j >= n_ || s_[j] != '@' || s_[j - 1] == '.') return kNone;
  for (std::size_t k = i + 1; k < j; ++k) {
    if (s_[k] == '.' && s_[k - 1] == '.') return kNone;
  }
  const std::size_t d = domain(j + 1);
  if (d == kNone || !word_end(d)) return kNone;
  return d;
}

// A mention whose "@" is at i (a word start).
std::size_t Scanner::mention(std::size_t i) const noexcept {
  std::size_t j = i + 1;
  while (j < n_ && is_word_byte(s_[j])) ++j;
  if (j == i + 1) return kNone;
  if (j < n_ && s_[j] == '@') {
    const std::size_t d = domain(j + 1);
    if (d != kNone && word_end(d)) return d;
  }
  return word_end(j) ? j : kNone;
}

// A hashtag whose "#" is at i (a word start).
std::size_t Scanner::hashtag(std::size_t i) const noexcept {
  std::size_t j = i + 1;
  bool has_non_digit = false;
  while (j < n_) {
    const unsigned char b = s_[j];
    if (b < 0x80) {
      if (!is_word_byte(b)) break;
      has_non_digit |= b < '0' || b > '9';
      ++j;
      continue;
    }
    const Decoded d = decode(j);
    if (!d.ok || is_separator(d.c)) break;
    has_non_digit = true;
    j += d.size;
  }
  // A joiner does not end a hashtag.
  while (j >= i + 4 && s_[j - 3] == 0xE2 && s_[j - 2] == 0x80 &&
         (s_[j - 1] == 0x8C || s_[j - 1] == 0x8D)) {
    j -= 3;
  }
  if (j == i + 1 || !has_non_digit) return kNone;
  return j;
}

// One element of an emoji sequence at i: its end (kNone when none) and
// whether it is shown as an emoji.
std::size_t Scanner::emoji_element(std::size_t i, bool& shown) const noexcept {
  if (i >= n_) return kNone;
  const unsigned char b = s_[i];
  if (b < 0x80) {
    if (!((b >= '0' && b <= '9') || b == '#' || b == '*')) return kNone;
    std::size_t j = i + 1;
    if (at(j, 0xFE0F)) j += 3;
    if (!at(j, 0x20E3)) return kNone;
    shown = true;
    return j + 3;
  }
  const Decoded d = decode(i);
  if (!d.ok) return kNone;
  std::size_t j = i + d.size;
  if (is_regional_indicator(d.c)) {
    const Decoded next = j < n_ ? decode(j) : Decoded{};
    if (next.ok && is_regional_indicator(next.c)) j += 4;
    shown = true;
    return j;
  }
  if (is_skin_tone(d.c)) {
    shown = true;
    return j;
  }
  if (d.c == 0x1F3F4) {
    std::size_t k = j;
    for (;;) {
      const Decoded t = k < n_ ? decode(k) : Decoded{};
      if (!t.ok || t.c < 0xE0020 || t.c > 0xE007E) break;
      k += 4;
    }
    if (k > j && at(k, 0xE007F)) {
      shown = true;
      return k + 4;
    }
  }
  const int kind = pictograph(d.c);
  if (kind == 0) return kNone;
  shown = kind == 2;
  if (at(j, 0xFE0F)) {
    j += 3;
    shown = true;
  } else if (at(j, 0xFE0E)) {
    j += 3;
    shown = false;
  }
  if (j < n_) {
    const Decoded m = decode(j);
    if (m.ok && is_skin_tone(m.c)) {
      j += 4;
      shown = true;
    }
  }
  return j;
}

// An emoji sequence at i: elements joined by U+200D.
std::size_t Scanner::emoji(std::size_t i) const noexcept {
  bool shown = false;
  std::size_t end = emoji_element(i, shown);
  if (end == kNone) return kNone;
  while (at(end, 0x200D)) {
    bool next_shown = false;
    const std::size_t next = emoji_element(end + 3, next_shown);
    if (next == kNone) break;
    end = next;
    shown = true;
  }
  return shown ? end : kNone;
}

void Scanner::run() {
  const bool at_words = classes_.url || classes_.email;
  bool word_start = true;
  std::size_t i = 0;
  // A candidate found at `from` ends at e: it becomes a token unless it is
  // too long, and either way the scan goes on after it (nothing inside a
  // candidate is one).
  auto take = [&](std::size_t from, std::size_t e, TokenClass kind) {
    if (e == kNone) return false;
    push(from, e, kind);
    i = e;
    word_start = starts_word(e);
    return true;
  };
  while (i < n_) {
    const unsigned char b = s_[i];
    if (b >= 0x80) {
      const Decoded d = decode(i);
      if (!d.ok) {
        ++i;
        word_start = true;
        continue;
      }
      if (classes_.emoji && take(i, emoji(i), TokenClass::EMOJI)) continue;
      i += d.size;
      word_start = is_separator(d.c);
      continue;
    }
    if (is_word_byte(b)) {
      if (word_start && at_words) {
        if (classes_.url && take(i, url(i), TokenClass::URL)) continue;
        if (classes_.email && take(i, email(i), TokenClass::EMAIL)) continue;
      }
      // Only the last character of a run can start a keycap.
      std::size_t j = i + 1;
      while (j < n_ && is_word_byte(s_[j])) ++j;
      if (classes_.emoji && s_[j - 1] >= '0' && s_[j - 1] <= '9' &&
          take(j - 1, emoji(j - 1), TokenClass::EMOJI)) {
        continue;
      }
      i = j;
      word_start = false;
      continue;
    }
    if (b == '#' || b == '*') {
      if (classes_.emoji && take(i, emoji(i), TokenClass::EMOJI)) continue;
      if (b == '#' && classes_.hashtag && word_start &&
          take(i, hashtag(i), TokenClass::HASHTAG)) {
        continue;
      }
    } else if (b == '@') {
      if (classes_.mention && word_start &&
          take(i, mention(i), TokenClass::MENTION)) {
        continue;
      }
      push(i, i + 1, TokenClass::WORD);
    }
    ++i;
    word_start = true;
  }
}

}  // namespace

void find_class_spans(std::string_view text, const TokenClasses& classes,
                      std::uint64_t max_units, std::vector<ClassSpan>& out) {
  out.clear();
  if (classes.any()) Scanner(text, classes, max_units, out).run();
}

TokenClass class_of(std::string_view text, const TokenClasses& classes,
                    std::vector<ClassSpan>& spans) {
  find_class_spans(text, classes, ~std::uint64_t{0}, spans);
  if (spans.size() == 1 && spans[0].begin == 0 &&
      spans[0].end == text.size()) {
    return spans[0].kind;
  }
  return TokenClass::WORD;
}

std::uint64_t utf16_length(std::string_view text) {
  if (is_ascii(text)) return text.size();
  check_text_length(text);
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
    throw std::runtime_error("failed to decode UTF-8 text with ICU");
  }
  return static_cast<std::uint64_t>(length);
}

}  // namespace kestrune::detail
