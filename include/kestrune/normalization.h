// Copyright kestrune authors.
//
// UTF-8 normalization helpers used by the English analyzer.
//
// Each takes a view and returns a new string. Pure ASCII input (no byte of
// 0x80 or above) takes a fast path that never calls ICU and never throws.
// Otherwise the text is decoded with ICU (ill-formed UTF-8 becomes U+FFFD),
// transformed and re-encoded, so the result is well-formed UTF-8. Texts over
// 2147483647 bytes throw std::length_error. All are safe to call from any
// number of threads.

#ifndef KESTRUNE_NORMALIZATION_H_
#define KESTRUNE_NORMALIZATION_H_

#include <string>
#include <string_view>

namespace kestrune::detail {

// NFKC ("ﬁ" -> "fi", fullwidth -> ASCII). Throws std::runtime_error
// "failed to load ICU NFKC normalizer" or
// "failed to normalize UTF-8 text with ICU".
std::string normalize_nfkc_utf8(std::string_view text);

// Full lower-case mapping of the root locale (no Turkish or other tailoring).
std::string lowercase_utf8(std::string_view text);

// NFKD, nonspacing marks removed, Latin-ASCII, NFC ("Café" -> "Cafe").
// Characters with no ASCII form stay. Throws std::runtime_error
// "failed to create ICU ASCII folding transliterator".
std::string ascii_fold_utf8(std::string_view text);

// Removes one trailing "'s" or "'S"; on non-ASCII text the apostrophe may
// also be U+2019 or U+FF07. Plural "students'" is left alone.
std::string strip_english_possessive_suffix(std::string_view text);

// NFKC, then the possessive, then lower-casing, each when its flag is set.
// With no flag set the bytes come back unchanged, even ill-formed ones.
std::string normalize_english_token_utf8(std::string_view text, bool nfkc,
                                         bool strip_possessive, bool lowercase);

}  // namespace kestrune::detail

#endif  // KESTRUNE_NORMALIZATION_H_
