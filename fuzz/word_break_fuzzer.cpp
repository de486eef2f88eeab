// Copyright kestrune authors.
//
// The ASCII word-break scanner against ICU. On ASCII text (the input with
// every byte cut to 7 bits) the scanner's segments and rule statuses equal
// ICU's; on any text, the tokens of the region-cutting tokenizer equal
// those of ICU alone, offsets and pieces split at the maximum length
// included; the block scanner finds the byte scanner's word segments; ICU's
// compiled rules run by the library's table give ICU's segments and
// statuses on every text they cover. Runs
// only where the linked ICU has a known profile (otherwise the scanner is
// never used).
//
// Input: one byte choosing the maximum token length, then the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "standard_tokenizer.h"
#include "word_break.h"
#include "word_rule_table.h"
#include "word_span_reference.h"

namespace d = kestrune::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const auto& profile = d::linked_ascii_profile();
  if (!profile) return 0;
  kestrune::fuzz::Input input(data, size);
  const std::uint8_t length_byte = input.take_byte();
  const std::string_view text = input.rest();

  std::string ascii(text);
  for (char& c : ascii) c = static_cast<char>(c & 0x7F);
  const std::u16string units(ascii.begin(), ascii.end());
  KESTRUNE_FUZZ_CHECK(
      d::scan_ascii_segments(ascii, *profile) ==
      d::icu_word_segments(d::thread_word_iterator(), units.data(),
                           static_cast<std::int32_t>(units.size())));

  // The block scanner's word segments are the byte scanner's segments that
  // start with a letter, digit or "_", under every profile.
  for (const bool at : {false, true}) {
    for (const bool colon : {false, true}) {
      const d::AsciiWordProfile p{at, colon};
      KESTRUNE_FUZZ_CHECK(kestrune::reference::ByteScannerWords(ascii, p) ==
                          kestrune::reference::BlockScannerWords(ascii, p));
    }
  }

  if (const d::WordRuleTable* table = d::WordRuleTable::linked();
      table != nullptr && table->covers(text.data(), text.size())) {
    std::u16string decoded(text.size(), u'\0');
    const std::int32_t n = d::word_tokens::decode_well_formed_utf8(
        text.data(), text.size(), decoded.data());
    KESTRUNE_FUZZ_CHECK(n >= 0);
    KESTRUNE_FUZZ_CHECK(d::rule_table_segments(*table, text) ==
                        d::icu_word_segments(d::thread_word_iterator(),
                                             decoded.data(), n));
  }

  // Short maximum lengths split often; 255 is the default.
  const std::uint64_t max_length =
      length_byte < 128 ? 255 : length_byte % 8 + 1;
  for (const std::string_view t : {text, std::string_view(ascii)}) {
    KESTRUNE_FUZZ_CHECK(d::tokenize_words(t, max_length, &*profile) ==
                        d::tokenize_words(t, max_length, nullptr));
  }
  return 0;
}
