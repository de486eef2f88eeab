// Copyright kestrune authors.

#include "kestrune/normalization.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>

#include <memory>
#include <stdexcept>

#include "ascii.h"
#include "unicode.h"

namespace kestrune::detail {
namespace {

// ICU owns the NFKC instance; it is fetched per call and never freed here.
icu::UnicodeString nfkc(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer =
      icu::Normalizer2::getInstance(nullptr, "nfkc", UNORM2_COMPOSE, status);
  if (U_FAILURE(status) || normalizer == nullptr) {
    throw std::runtime_error("failed to load ICU NFKC normalizer");
  }
  icu::UnicodeString out = normalizer->normalize(text, status);
  if (U_FAILURE(status)) {
    throw std::runtime_error("failed to normalize UTF-8 text with ICU");
  }
  return out;
}

// "'s" with any of the three apostrophes; all are BMP characters, so code
// units are code points here.
void strip_possessive(icu::UnicodeString& s) {
  const std::int32_t n = s.length();
  if (n < 2) return;
  const char16_t last = s.charAt(n - 1);
  const char16_t before = s.charAt(n - 2);
  if ((last == u's' || last == u'S') &&
      (before == u'\'' || before == u'\u2019' || before == u'\uFF07')) {
    s.truncate(n - 2);
  }
}

}  // namespace

std::string normalize_nfkc_utf8(std::string_view text) {
  check_text_length(text);
  // NFKC maps ASCII to itself.
  if (is_ascii(text)) return std::string(text);
  return encode_utf8(nfkc(decode_utf8(text)));
}

std::string lowercase_utf8(std::string_view text) {
  check_text_length(text);
  if (is_ascii(text)) {
    std::string out(text);
    ascii_lowercase_in_place(out);
    return out;
  }
  icu::UnicodeString s = decode_utf8(text);
  s.toLower(icu::Locale::getRoot());
  return encode_utf8(s);
}

std::string ascii_fold_utf8(std::string_view text) {
  check_text_length(text);
  if (is_ascii(text)) return std::string(text);
  // A fresh transliterator per call: nothing is shared between threads.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> folding(
      icu::Transliterator::createInstance(
          "NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII; NFC", UTRANS_FORWARD,
          status));
  if (U_FAILURE(status) || !folding) {
    throw std::runtime_error(
        "failed to create ICU ASCII folding transliterator");
  }
  icu::UnicodeString s = decode_utf8(text);
  folding->transliterate(s);
  return encode_utf8(s);
}

std::string strip_english_possessive_suffix(std::string_view text) {
  if (text.size() < 2) return std::string(text);
  check_text_length(text);
  if (is_ascii(text)) {
    return std::string(ends_with_ascii_possessive(text)
                           ? text.substr(0, text.size() - 2)
                           : text);
  }
  icu::UnicodeString s = decode_utf8(text);
  if (s.length() < 2) return std::string(text);
  strip_possessive(s);
  return encode_utf8(s);
}

std::string normalize_english_token_utf8(std::string_view text, bool nfkc_flag,
                                         bool strip_possessive_flag,
                                         bool lowercase_flag) {
  if (!nfkc_flag && !strip_possessive_flag && !lowercase_flag) {
    return std::string(text);
  }
  check_text_length(text);
  if (is_ascii(text)) {
    std::string out(text);
    normalize_ascii_english_token_in_place(out, strip_possessive_flag,
                                           lowercase_flag);
    return out;
  }
  icu::UnicodeString s = decode_utf8(text);
  if (nfkc_flag) s = nfkc(s);
  if (strip_possessive_flag) strip_possessive(s);
  if (lowercase_flag) s.toLower(icu::Locale::getRoot());
  return encode_utf8(s);
}

}  // namespace kestrune::detail
