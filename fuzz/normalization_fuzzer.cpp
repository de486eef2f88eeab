// Copyright kestrune authors.
//
// The normalization helpers and the Porter stemmer: every result is
// well-formed UTF-8, NFKC is idempotent, the combined token normalization
// equals its steps run one after another, and on pure ASCII the helpers do
// what ASCII allows (NFKC and folding change nothing, lower-casing maps A-Z).
// Porter's masked steps give what the steps as written give.
//
// Input: one byte of flags for normalize_english_token_utf8, then the text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "kestrune/normalization.h"
#include "kestrune/porter_stemmer.h"
#include "porter_endings.h"

using kestrune::fuzz::bit;
using kestrune::fuzz::Input;
using kestrune::fuzz::well_formed;
namespace d = kestrune::detail;

namespace {

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// porter_steps, porter_steps_padded and porter_steps_reference agree on
// `word` (three bytes or more).
void check_porter_steps(const std::string& word) {
  std::string want = word;
  want.resize(d::porter_steps_reference(want.data(), want.size()));
  std::string copied = word;
  copied.resize(d::porter_steps(copied.data(), copied.size()));
  std::string padded = word;
  padded.resize((word.size() + 15) / 16 * 16, 'e');
  padded.resize(d::porter_steps_padded(padded.data(), word.size()));
  KESTRUNE_FUZZ_CHECK(copied == want);
  KESTRUNE_FUZZ_CHECK(padded == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input input(data, size);
  const std::uint8_t flags = input.take_byte();
  const std::string_view text = input.rest();

  const std::string nfkc = d::normalize_nfkc_utf8(text);
  const std::string lower = d::lowercase_utf8(text);
  const std::string folded = d::ascii_fold_utf8(text);
  const std::string stripped = d::strip_english_possessive_suffix(text);
  const std::string stem = d::porter_stem(text);
  KESTRUNE_FUZZ_CHECK(well_formed(nfkc));
  KESTRUNE_FUZZ_CHECK(well_formed(lower));
  KESTRUNE_FUZZ_CHECK(well_formed(folded));
  KESTRUNE_FUZZ_CHECK(d::normalize_nfkc_utf8(nfkc) == nfkc);
  const bool text_well_formed = well_formed(std::string(text));
  if (text_well_formed) {
    // Nothing but a final possessive goes; ill-formed text may come back
    // decoded, its bad sequences replaced.
    KESTRUNE_FUZZ_CHECK(text.substr(0, stripped.size()) == stripped);
    KESTRUNE_FUZZ_CHECK(text.size() - stripped.size() <= 4);
  }

  const bool nfkc_on = bit(flags, 0);
  const bool strip_on = bit(flags, 1);
  const bool lower_on = bit(flags, 2);
  const std::string token =
      d::normalize_english_token_utf8(text, nfkc_on, strip_on, lower_on);
  if (nfkc_on || strip_on || lower_on || text_well_formed) {
    KESTRUNE_FUZZ_CHECK(well_formed(token));
  }
  // The steps one after another, in the fixed order. Without NFKC the
  // single helpers may hand ill-formed input back unchanged where the
  // combined one decodes it, so that case is compared on well-formed text.
  if (nfkc_on || text_well_formed) {
    std::string stepwise = nfkc_on ? nfkc : std::string(text);
    if (strip_on) stepwise = d::strip_english_possessive_suffix(stepwise);
    if (lower_on) stepwise = d::lowercase_utf8(stepwise);
    KESTRUNE_FUZZ_CHECK(token == stepwise);
  }

  if (text.size() >= 3) {
    check_porter_steps(std::string(text));
    check_porter_steps(ascii_lower(text));
  }

  if (is_ascii(text)) {
    KESTRUNE_FUZZ_CHECK(nfkc == text);
    KESTRUNE_FUZZ_CHECK(folded == text);
    KESTRUNE_FUZZ_CHECK(lower == ascii_lower(text));
    KESTRUNE_FUZZ_CHECK(is_ascii(stem));
  }
  return 0;
}
