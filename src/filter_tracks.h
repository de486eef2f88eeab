// Copyright kestrune authors.
//
// The short tracks of the English filters, inline: the filters' process()
// and EnglishAnalyzer's chain, which calls the filters it owns directly,
// share them.

#ifndef KESTRUNE_SRC_FILTER_TRACKS_H_
#define KESTRUNE_SRC_FILTER_TRACKS_H_

#include <cstdint>
#include <cstring>

#include "ascii.h"
#include "kestrune/pipeline.h"
#include "stem_memo.h"

namespace kestrune::detail {

// NormalizeFilter on an ASCII token (NFKC maps ASCII to itself).
inline void normalize_ascii_token(TokenBuffer& token, bool possessive,
                                  bool lowercase) noexcept {
  std::size_t n = token.size();
  if (possessive && ends_with_ascii_possessive(token.text())) {
    n -= 2;
    token.set_size(n);
  }
  if (lowercase && !token.ascii_lowered()) {
    char* d = token.data();
    for (std::size_t i = 0; i < n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, d + i, 8);
      w = ascii_lowercase_word(w);
      std::memcpy(d + i, &w, 8);
    }
  }
}

// PorterStemFilter on any token: the memo works on any bytes (Porter
// treats non-ASCII ones as consonants).
inline void porter_stem_token(TokenBuffer& token) {
  if (!token.keyword) {
    token.set_size(token.stem_memo().stem(token.data(), token.size()));
  }
}

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_FILTER_TRACKS_H_
