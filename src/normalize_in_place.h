// Copyright kestrune authors.
//
// Per-token normalization for the analyzer's one-pass pipeline: the results
// of normalize_english_token_utf8 and ascii_fold_utf8, computed in the
// token's own buffer. Tokens from the tokenizer are always well-formed UTF-8,
// which lets the non-ASCII path use ICU's UTF-8 operations directly (no
// UTF-16 round trip) and skip NFKC for text ICU reports as normalized.

#ifndef KESTRUNE_SRC_NORMALIZE_IN_PLACE_H_
#define KESTRUNE_SRC_NORMALIZE_IN_PLACE_H_

#include <cstddef>
#include <string>

namespace kestrune::detail {

// normalize_english_token_utf8(text, nfkc, possessive, lowercase), for
// well-formed UTF-8 `text`.
void normalize_english_token_in_place(std::string& text, bool nfkc,
                                      bool possessive, bool lowercase);

// The short track of tokens of one- and two-byte characters: when all that
// normalize_english_token_in_place(.., nfkc, false, lowercase) does to the
// `n` bytes of well-formed UTF-8 at `s` is lower-casing that keeps every
// character's length (each character NFKC-stable when `nfkc`, none that
// ICU must lower-case), lower-cases them in place (when `lowercase`) and
// returns true; otherwise returns false, the bytes unspecified.
bool lowercase_two_byte_token_in_place(char* s, std::size_t n, bool nfkc,
                                       bool lowercase);

// ascii_fold_utf8(text).
void ascii_fold_in_place(std::string& text);

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_NORMALIZE_IN_PLACE_H_
