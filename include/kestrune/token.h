// Copyright kestrune authors.
//
// Token: the record every analysis stage passes along.

#ifndef KESTRUNE_TOKEN_H_
#define KESTRUNE_TOKEN_H_

#include <cstdint>
#include <string>

namespace kestrune {

// One word of an analysed text.
//
// Offsets are UTF-16 code-unit indexes into the text that was tokenized (end
// exclusive); for pure ASCII input they equal byte offsets. Filters rewrite
// `text` but never the offsets, so a stemmed or folded token still covers the
// characters it was cut from.
//
// `position_increment` is the primary datum: 1 for adjacent tokens, larger
// when removed tokens (stop words) left a gap, 0 to stack on the previous
// slot. `position` is derived from the increments by
// Analyzer::recompute_positions.
struct Token {
  std::string text;
  std::uint64_t start_offset = 0;
  std::uint64_t end_offset = 0;
  std::uint64_t position = 0;
  std::uint64_t position_increment = 1;
  bool keyword = false;  // protected from stemming

  friend bool operator==(const Token&, const Token&) = default;
};

}  // namespace kestrune

#endif  // KESTRUNE_TOKEN_H_
