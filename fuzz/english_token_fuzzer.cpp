// Copyright kestrune authors.
//
// The analyzer's per-token normalization against the helpers it stands in
// for: normalize_english_token_in_place (ICU's UTF-8 operations, NFKC
// skipped for normalized text) against normalize_english_token_utf8 (the
// UTF-16 path) for every flag combination, and ascii_fold_in_place, whose
// transliterator is kept per thread, against a transliterator made afresh.
//
// Input: the text; ill-formed sequences are replaced first, since tokens
// reach the in-place operations well-formed.

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_util.h"
#include "kestrune/normalization.h"
#include "normalize_in_place.h"

namespace d = kestrune::detail;

namespace {

std::string fold_with_fresh_transliterator(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::Transliterator> folding(
      icu::Transliterator::createInstance(
          "NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII; NFC", UTRANS_FORWARD,
          status));
  KESTRUNE_FUZZ_CHECK(U_SUCCESS(status) && folding != nullptr);
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  folding->transliterate(s);
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string text;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(reinterpret_cast<const char*>(data),
                       static_cast<std::int32_t>(size)))
      .toUTF8String(text);

  for (int flags = 0; flags < 8; ++flags) {
    const bool nfkc = (flags & 1) != 0;
    const bool possessive = (flags & 2) != 0;
    const bool lowercase = (flags & 4) != 0;
    std::string in_place = text;
    d::normalize_english_token_in_place(in_place, nfkc, possessive, lowercase);
    KESTRUNE_FUZZ_CHECK(in_place == d::normalize_english_token_utf8(
                                        text, nfkc, possessive, lowercase));
  }

  std::string folded = text;
  d::ascii_fold_in_place(folded);
  KESTRUNE_FUZZ_CHECK(folded == d::ascii_fold_utf8(text));
  // A long text costs a fresh transliterator a lot under the sanitizers.
  if (text.size() <= 256) {
    KESTRUNE_FUZZ_CHECK(folded == fold_with_fresh_transliterator(text));
  }
  return 0;
}
