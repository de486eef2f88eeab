// Copyright kestrune authors.

#include "kestrune/normalization.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "ascii.h"
#include "normalize_in_place.h"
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

// ASCII folding is the chain "NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII;
// NFC", applied here one step at a time with the same result: NFKD and NFC
// through ICU's normalizers, mark removal by general category, and the
// rule-based Latin-ASCII transliterator (by far the slowest step) only when
// a character it may change is left. Its rules rewrite Latin letters and
// common punctuation and symbols; ASCII and the letters of the other
// alphabetic and ideographic scripts below are left alone, so most Latin
// words (plain ASCII once their marks are gone) and words of those scripts
// skip it. A test checks every letter of those scripts against the chain.
bool untouched_by_latin_ascii(UChar32 c) {
  if (c < 0x80) return true;
  if ((U_GET_GC_MASK(c) & U_GC_L_MASK) == 0) return false;
  UErrorCode status = U_ZERO_ERROR;
  switch (uscript_getScript(c, &status)) {
    case USCRIPT_GREEK:
    case USCRIPT_CYRILLIC:
    case USCRIPT_ARMENIAN:
    case USCRIPT_GEORGIAN:
    case USCRIPT_HEBREW:
    case USCRIPT_ARABIC:
    case USCRIPT_DEVANAGARI:
    case USCRIPT_THAI:
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_HANGUL:
      return U_SUCCESS(status);
    default:
      return false;
  }
}

struct FoldingParts {
  const icu::Normalizer2* nfkd = nullptr;
  const icu::Normalizer2* nfc = nullptr;

  FoldingParts() {
    UErrorCode status = U_ZERO_ERROR;
    nfkd = icu::Normalizer2::getNFKDInstance(status);
    nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfkd == nullptr || nfc == nullptr) {
      throw std::runtime_error(
          "failed to create ICU ASCII folding transliterator");
    }
  }

  // Built on first use; a failure leaves it unbuilt, to be tried again.
  static const FoldingParts& get() {
    static const FoldingParts parts;
    return parts;
  }
};

// One Latin-ASCII transliterator per thread, created on first use and kept
// (creating one costs hundreds of microseconds); a failed creation caches
// nothing. Transliterating a whole string keeps no state between calls.
icu::Transliterator& thread_latin_ascii() {
  thread_local std::unique_ptr<icu::Transliterator> latin_ascii;
  if (!latin_ascii) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> created(
        icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD,
                                            status));
    if (U_FAILURE(status) || !created) {
      throw std::runtime_error(
          "failed to create ICU ASCII folding transliterator");
    }
    latin_ascii = std::move(created);
  }
  return *latin_ascii;
}

icu::UnicodeString fold(const icu::UnicodeString& text) {
  const FoldingParts& parts = FoldingParts::get();
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString decomposed = parts.nfkd->normalize(text, status);
  icu::UnicodeString kept;
  bool latin = false;
  bool ascii = true;
  for (std::int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    kept.append(c);
    latin = latin || !untouched_by_latin_ascii(c);
    ascii = ascii && c < 0x80;
  }
  if (latin) thread_latin_ascii().transliterate(kept);
  if (!latin && ascii) return kept;  // NFC leaves ASCII alone
  icu::UnicodeString composed = parts.nfc->normalize(kept, status);
  if (U_FAILURE(status)) {
    throw std::runtime_error("failed to normalize UTF-8 text with ICU");
  }
  return composed;
}

// For each code point below U+0800 whose NFKD is ASCII and nonspacing
// marks (é, ß is not: its NFKD is itself), the ASCII left once the marks are
// removed. A word of ASCII and such code points folds to their ASCII
// concatenated: NFKD works code point by code point up to the order of
// marks, the marks go, and the Latin step and NFC leave ASCII alone.
struct TwoByteFolds {
  static constexpr std::uint8_t kNone = 0xFF;
  std::uint8_t size[0x800];
  char ascii[0x800][4];

  TwoByteFolds() {
    const FoldingParts& parts = FoldingParts::get();
    for (UChar32 c = 0; c < 0x800; ++c) {
      size[c] = kNone;
      if (c < 0x80) continue;
      UErrorCode status = U_ZERO_ERROR;
      const icu::UnicodeString d =
          parts.nfkd->normalize(icu::UnicodeString(c), status);
      if (U_FAILURE(status)) continue;
      std::string kept;
      bool ascii_only = true;
      for (std::int32_t i = 0; i < d.length();) {
        const UChar32 k = d.char32At(i);
        i += U16_LENGTH(k);
        if (u_charType(k) == U_NON_SPACING_MARK) continue;
        ascii_only = ascii_only && k < 0x80;
        kept.push_back(static_cast<char>(k));
      }
      if (ascii_only && kept.size() <= sizeof ascii[c]) {
        size[c] = static_cast<std::uint8_t>(kept.size());
        std::memcpy(ascii[c], kept.data(), kept.size());
      }
    }
  }

  static const TwoByteFolds& get() {
    static const TwoByteFolds folds;
    return folds;
  }
};

// The folding of `text` into `out` when it is made of ASCII and code points
// of TwoByteFolds; false, `out` unspecified, otherwise.
bool fold_two_byte_word(std::string_view text, std::string& out) {
  const TwoByteFolds& table = TwoByteFolds::get();
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  out.clear();
  out.reserve(n);
  for (std::size_t i = 0; i < n;) {
    const unsigned c = b[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c < 0xC2 || c > 0xDF || i + 1 == n || (b[i + 1] & 0xC0) != 0x80) {
      return false;
    }
    const unsigned cp = ((c & 0x1Fu) << 6) | (b[i + 1] & 0x3Fu);
    if (table.size[cp] == TwoByteFolds::kNone) return false;
    out.append(table.ascii[cp], table.size[cp]);
    i += 2;
  }
  return true;
}

// True when the folding chain returns well-formed UTF-8 `text` unchanged: no
// code point is a nonspacing mark or one the Latin step may change, and the
// text is both NFKD (so the first step keeps it) and NFC (so the last one
// does). Words of the scripts the Latin step leaves alone mostly are.
bool folding_leaves_alone(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0 || u_charType(c) == U_NON_SPACING_MARK ||
        !untouched_by_latin_ascii(c)) {
      return false;
    }
  }
  const FoldingParts& parts = FoldingParts::get();
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece piece(text.data(), n);
  const bool unchanged = parts.nfkd->isNormalizedUTF8(piece, status) &&
                         parts.nfc->isNormalizedUTF8(piece, status);
  return U_SUCCESS(status) && unchanged;
}

// "'s" with any of the three apostrophes, at the end of UTF-8 bytes.
bool ends_with_utf8_possessive(const std::string& s) {
  const std::size_t n = s.size();
  if (ends_with_ascii_possessive(s)) return true;
  if (n < 4 || (s[n - 1] != 's' && s[n - 1] != 'S')) return false;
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
  std::string out;
  if (fold_two_byte_word(text, out)) return out;
  if (folding_leaves_alone(text)) return std::string(text);
  return encode_utf8(fold(decode_utf8(text)));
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

namespace {

// What ICU says of each code point below U+0800 (Latin, Greek, Cyrillic,
// Hebrew, Arabic and more: two UTF-8 bytes at most), read once. NFKC: a
// string whose code points all have NFKC_Quick_Check=Yes and combining
// class 0 is normalized (the quick-check rule). Lower-casing: in the root
// locale a code point's full lower-case mapping is its simple one except
// for U+0130, and only capital sigma looks at its context; those two, and
// code points whose lower case leaves two bytes, go to ICU.
struct TwoByteFacts {
  static constexpr std::uint8_t kNormalized = 1;  // NFKC leaves it alone
  static constexpr std::uint8_t kLowers = 2;      // lower-casing changes it
  static constexpr std::uint8_t kAskIcu = 4;      // lower-case through ICU
  std::uint8_t flags[0x800];
  std::uint16_t lower[0x800];

  TwoByteFacts() {
    for (UChar32 c = 0; c < 0x800; ++c) {
      std::uint8_t f = 0;
      if (u_getIntPropertyValue(c, UCHAR_NFKC_QUICK_CHECK) == UNORM_YES &&
          u_getCombiningClass(c) == 0) {
        f |= kNormalized;
      }
      const UChar32 l = u_tolower(c);
      if (l != c || u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) {
        f |= kLowers;
      }
      if (c == 0x130 || c == 0x3A3 || l < 0x80 || l >= 0x800 || l == c) {
        f |= kAskIcu;
      }
      flags[c] = f;
      lower[c] = static_cast<std::uint16_t>(l);
    }
  }

  static const TwoByteFacts& get() {
    static const TwoByteFacts facts;
    return facts;
  }
};

struct TokenFacts {
  bool normalized = true;  // NFKC leaves it alone
  bool lowers = false;     // lower-casing changes it
  bool ask_icu = false;    // lower-case it through ICU
};

// `text` is well-formed UTF-8.
TokenFacts token_facts(const std::string& text) {
  const TwoByteFacts& table = TwoByteFacts::get();
  TokenFacts facts;
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned c = b[i];
    if (c < 0x80) {
      facts.lowers |= c - unsigned{'A'} < 26u;
      ++i;
    } else if (c < 0xE0 && i + 1 < n) {
      const std::uint8_t f =
          table.flags[((c & 0x1Fu) << 6) | (b[i + 1] & 0x3Fu)];
      facts.normalized &= (f & TwoByteFacts::kNormalized) != 0;
      facts.lowers |= (f & TwoByteFacts::kLowers) != 0;
      facts.ask_icu |= (f & (TwoByteFacts::kLowers | TwoByteFacts::kAskIcu)) ==
                       (TwoByteFacts::kLowers | TwoByteFacts::kAskIcu);
      i += 2;
    } else {
      return TokenFacts{false, true, true};
    }
  }
  return facts;
}

// Lower-cases a token of one- and two-byte code points none of which needs
// ICU, in place: every mapping keeps the byte length.
void lowercase_two_byte_in_place(std::string& text) {
  const TwoByteFacts& table = TwoByteFacts::get();
  auto* b = reinterpret_cast<unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned c = b[i];
    if (c < 0x80) {
      if (c - unsigned{'A'} < 26u) b[i] = static_cast<unsigned char>(c + 0x20);
      ++i;
    } else {
      const unsigned l = table.lower[((c & 0x1Fu) << 6) | (b[i + 1] & 0x3Fu)];
      b[i] = static_cast<unsigned char>(0xC0 | (l >> 6));
      b[i + 1] = static_cast<unsigned char>(0x80 | (l & 0x3F));
      i += 2;
    }
  }
}

}  // namespace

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
  TokenFacts facts = token_facts(text);
  if (nfkc_flag && !facts.normalized) {
    facts.lowers = facts.ask_icu = true;  // the text may change
    const icu::Normalizer2& normalizer = nfkc_instance();
    const icu::StringPiece piece(text.data(),
                                 static_cast<std::int32_t>(text.size()));
    const bool normalized = normalizer.isNormalizedUTF8(piece, status);
    if (U_FAILURE(status)) {
      throw std::runtime_error("failed to normalize UTF-8 text with ICU");
    }
    if (!normalized) {
      std::string out;
      icu::StringByteSink<std::string> sink(
          &out, static_cast<std::int32_t>(text.size()));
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
  if (lowercase_flag && facts.lowers) {
    if (!facts.ask_icu) {
      lowercase_two_byte_in_place(text);
      return;
    }
    if (is_ascii(text)) {
      ascii_lowercase_in_place(text);
      return;
    }
    std::string out;
    icu::StringByteSink<std::string> sink(
        &out, static_cast<std::int32_t>(text.size()));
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

namespace {

// The tables of two_byte_track(), one after the other.
struct TwoByteTrack {
  std::uint16_t out[4][0x800];

  TwoByteTrack() {
    const TwoByteFacts& facts = TwoByteFacts::get();
    constexpr std::uint8_t kIcuLowers =
        TwoByteFacts::kLowers | TwoByteFacts::kAskIcu;
    for (int flags = 0; flags < 4; ++flags) {
      const bool nfkc = (flags & 2) != 0, lowercase = (flags & 1) != 0;
      for (unsigned cp = 0; cp < 0x800; ++cp) {
        const std::uint8_t f = facts.flags[cp];
        const unsigned o = lowercase ? facts.lower[cp] : cp;
        std::uint16_t& entry =
            out[flags][two_byte_index(0xC0 | (cp >> 6), 0x80 | (cp & 0x3F))];
        if ((nfkc && (f & TwoByteFacts::kNormalized) == 0) ||
            (lowercase && (f & kIcuLowers) == kIcuLowers)) {
          entry = kTwoByteRefused;
        } else {
          const unsigned char bytes[2] = {
              static_cast<unsigned char>(0xC0 | (o >> 6)),
              static_cast<unsigned char>(0x80 | (o & 0x3F))};
          std::memcpy(&entry, bytes, 2);
        }
      }
    }
  }

  static const TwoByteTrack& get() {
    static const TwoByteTrack track;
    return track;
  }
};

}  // namespace

const std::uint16_t* two_byte_track(bool nfkc, bool lowercase) {
  const TwoByteTrack& track = TwoByteTrack::get();
  two_byte_tracks::built.store(&track.out[0][0], std::memory_order_release);
  return track.out[(nfkc ? 2 : 0) + (lowercase ? 1 : 0)];
}

void ascii_fold_in_place(std::string& text) {
  if (is_ascii(text)) return;
  text = ascii_fold_utf8(text);
}

}  // namespace kestrune::detail
