// Copyright kestrune authors.

#include "kestrune/normalization.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>

#include <memory>
#include <stdexcept>

#include "ascii.h"
#include "english_token.h"
#include "unicode.h"

namespace kestrune::detail {
namespace {

// ICU owns the NFKC instance and never frees it.
const icu::Normalizer2& nfkc_instance() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer =
      icu::Normalizer2::getInstance(nullptr, "nfkc", UNORM2_COMPOSE, status);
  if (U_FAILURE(status) || normalizer == nullptr) {
    throw std::runtime_error("failed to load ICU NFKC normalizer");
  }
  return *normalizer;
}

icu::UnicodeString nfkc(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = nfkc_instance().normalize(text, status);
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

// One folding transliterator per thread, created on first use (a few hundred
// microseconds) and kept; a failed creation caches nothing. Transliterating
// a whole string keeps no state between calls.
icu::Transliterator& thread_folding_transliterator() {
  thread_local std::unique_ptr<icu::Transliterator> folding;
  if (!folding) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> created(
        icu::Transliterator::createInstance(
            "NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII; NFC",
            UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !created) {
      throw std::runtime_error(
          "failed to create ICU ASCII folding transliterator");
    }
    folding = std::move(created);
  }
  return *folding;
}

// "'s" with any of the three apostrophes, at the end of UTF-8 bytes.
bool ends_with_utf8_possessive(const std::string& s) {
  const std::size_t n = s.size();
  if (n < 2 || (s[n - 1] != 's' && s[n - 1] != 'S')) return false;
  if (s[n - 2] == '\'') return true;
  if (n < 4) return false;
  const std::string_view before(s.data() + n - 4, 3);
  return before == "\xE2\x80\x99" || before == "\xEF\xBC\x87";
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
  icu::Transliterator& folding = thread_folding_transliterator();
  icu::UnicodeString s = decode_utf8(text);
  folding.transliterate(s);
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

void normalize_english_token_in_place(std::string& text, bool nfkc_flag,
                                      bool possessive_flag,
                                      bool lowercase_flag) {
  if (is_ascii(text)) {
    normalize_ascii_english_token_in_place(text, possessive_flag,
                                           lowercase_flag);
    return;
  }
  check_text_length(text);
  UErrorCode status = U_ZERO_ERROR;
  if (nfkc_flag) {
    const icu::Normalizer2& normalizer = nfkc_instance();
    const icu::StringPiece piece(text.data(),
                                 static_cast<std::int32_t>(text.size()));
    const bool normalized = normalizer.isNormalizedUTF8(piece, status);
    if (U_FAILURE(status)) {
      throw std::runtime_error("failed to normalize UTF-8 text with ICU");
    }
    if (!normalized) {
      std::string out;
      icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
      normalizer.normalizeUTF8(0, piece, sink, nullptr, status);
      if (U_FAILURE(status)) {
        throw std::runtime_error("failed to normalize UTF-8 text with ICU");
      }
      text.swap(out);
    }
  }
  if (possessive_flag && ends_with_utf8_possessive(text)) {
    text.resize(text.size() - (text[text.size() - 2] == '\'' ? 2 : 4));
  }
  if (lowercase_flag) {
    if (is_ascii(text)) {
      ascii_lowercase_in_place(text);
      return;
    }
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
    icu::CaseMap::utf8ToLower(
        "", 0,
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
        sink, nullptr, status);
    if (U_FAILURE(status)) {
      throw std::runtime_error("failed to lower-case UTF-8 text with ICU");
    }
    text.swap(out);
  }
}

void ascii_fold_in_place(std::string& text) {
  if (is_ascii(text)) return;
  text = ascii_fold_utf8(text);
}

}  // namespace kestrune::detail
