// Copyright kestrune authors.
//
// ASCII fast-path helpers: English text is mostly ASCII, and these never need
// ICU.

#ifndef KESTRUNE_SRC_ASCII_H_
#define KESTRUNE_SRC_ASCII_H_

#include <string>
#include <string_view>

namespace kestrune::detail {

inline bool is_ascii_letter(unsigned c) noexcept {
  return ((c | 0x20u) - 'a') < 26u;
}

inline void ascii_lowercase_in_place(std::string& s) noexcept {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
}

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
