// Copyright kestrune authors.
//
// The tokenizer's token classes: URLs, e-mail addresses, @mentions,
// #hashtags and emoji found in UTF-8 text by a scanner of our own, so that
// they come out the same whatever ICU release is linked (ICU 72 to 73.1 read
// "@" as a letter, later releases do not). The rules, in short:
//
// - URL: "http://", "https://", "ftp://", "ftps://", "sftp://", "ws://" or
//   "wss://" (any case) and a host, or "www." and two more domain labels,
//   at a word start; then URL characters (RFC 3986's and "%", and non-ASCII ones that
//   are not spaces, punctuation or emoji). Trailing ".,;:!?'\"*" are left
//   out, and so is a closing ")" or "]" that has no opening one inside.
// - E-mail: a local part of [A-Za-z0-9._%+-] (up to 64 bytes, no leading,
//   trailing or double dot) at a word start, "@", and a domain of at least
//   two labels of [A-Za-z0-9-] whose last starts with a letter, followed by
//   a word end.
// - Mention: "@" at a word start, [A-Za-z0-9_]+, and optionally "@" and a
//   domain as above (fediverse handles), followed by a word end.
// - Hashtag: "#" at a word start and letters, digits, "_" or non-ASCII
//   characters that are not spaces, punctuation or emoji, not all digits.
// - Emoji: a keycap ([0-9#*], U+FE0F optional, U+20E3), a flag (two
//   regional indicators; a lone one too), a tag sequence (U+1F3F4, tags,
//   U+E007F), or pictographs each with an optional U+FE0F/U+FE0E and skin
//   tone modifier, joined by U+200D; kept when shown as emoji (a pictograph
//   of emoji presentation, U+FE0F, a modifier or a join).
//
// A word start is the text's start or a character after ASCII other than
// letters, digits and "_", after a non-ASCII space, punctuation mark or
// emoji, or after ill-formed UTF-8; a word end likewise before. The tables
// of pictographs and punctuation are fixed here (Unicode 16's pictographs
// and those it reserves), not taken from ICU.

#ifndef KESTRUNE_SRC_TOKEN_CLASSES_H_
#define KESTRUNE_SRC_TOKEN_CLASSES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kestrune/pipeline.h"

namespace kestrune::detail {

struct ClassSpan {
  std::size_t begin = 0;  // bytes
  std::size_t end = 0;
  // WORD: an "@" that starts no class token; it separates words and makes
  // no token itself, as it does in recent ICU releases.
  TokenClass kind = TokenClass::WORD;
};

// Replaces `out` with the class tokens of `text` of the enabled classes, in
// text order and not overlapping (at one start, the longest; a URL before
// the others), and the separating "@"s when any class is enabled. A
// candidate longer than `max_units` UTF-16 code units is no class token
// (its "@"s still separate words).
// Class tokens are always well-formed UTF-8.
void find_class_spans(std::string_view text, const TokenClasses& classes,
                      std::uint64_t max_units, std::vector<ClassSpan>& out);

// The class of a token whose whole text is one class token of an enabled
// class, else WORD. Tokens handed in as a list get their class from it, and
// so do the words of a text (a piece the tokenizer cut from an overlong
// word may be a URL on its own), so that both paths agree. `scratch` is
// working space.
TokenClass class_of(std::string_view text, const TokenClasses& classes,
                    std::vector<ClassSpan>& scratch);

// UTF-16 code units of UTF-8 text, each ill-formed sequence counting as the
// one U+FFFD the tokenizer decodes it to.
std::uint64_t utf16_length(std::string_view text);

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_TOKEN_CLASSES_H_
