// Copyright kestrune authors.
//
// The standard tokenizer's core as a stream: word segments are kept (rule
// status 100 or more, not only "_"), joined around single colons and split
// at the maximum length, and each resulting token is handed to a callback as
// (UTF-8 text view, start, end) with UTF-16 offsets, in text order. The
// view is valid only during the callback.
//
// A text is cut into regions where ICU always breaks: after a run of U+0020
// followed by an ASCII character other than U+0020 (nothing before such a
// point changes the segments after it, nor the other way round). Pure-ASCII
// regions go to the ASCII scanner and are read in place; the others are
// decoded and go to ICU. Colon joins never cross a cut (the character before
// a cut is a space), so each region is finished before the next starts.

#ifndef KESTRUNE_SRC_WORD_TOKENS_H_
#define KESTRUNE_SRC_WORD_TOKENS_H_

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ascii.h"
#include "kestrune/token.h"
#include "unicode.h"
#include "word_break.h"

namespace kestrune::detail {

// Buffers reused across the regions and tokens of one call.
struct WordTokenScratch {
  std::u16string units;  // one decoded region
  std::string utf8;      // one re-encoded token
};

namespace word_tokens {

inline std::size_t find_non_ascii(const char* s, std::size_t from,
                                  std::size_t n) {
  std::size_t i = from;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    if ((w & 0x8080808080808080ull) != 0) break;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return i;
  }
  return n;
}

// A cut point c: s[c-1] is U+0020 and s[c] is ASCII other than U+0020.
inline bool is_cut(const char* s, std::size_t c) {
  const auto b = static_cast<unsigned char>(s[c]);
  return s[c - 1] == ' ' && b < 0x80 && b != ' ';
}

// Accumulates kept word spans of one region, joins them around single colons
// and emits the results split at the maximum length.
template <typename Emit>
class RegionTokens {
 public:
  RegionTokens(std::uint64_t max_length, std::string& utf8, Emit& emit)
      : max_(max_length), utf8_(utf8), emit_(emit) {}

  // An ASCII region whose first byte is at UTF-16 offset `base`.
  void begin_ascii(const char* bytes, std::int64_t base) {
    bytes_ = bytes;
    units_ = nullptr;
    base_ = base;
    has_pending_ = false;
  }
  // A decoded region whose first unit is at UTF-16 offset `base`.
  void begin_units(const char16_t* units, std::int64_t base) {
    bytes_ = nullptr;
    units_ = units;
    base_ = base;
    has_pending_ = false;
  }

  void word(std::int32_t start, std::int32_t end) {
    if (end <= start || only_low_lines(start, end)) return;
    const bool letter = has_ascii_letter(start, end);
    if (has_pending_ && pending_letter_ && letter && start == pending_end_ + 1 &&
        unit(pending_end_) == u':') {
      pending_end_ = end;
      return;
    }
    if (has_pending_) split_and_emit(pending_start_, pending_end_);
    has_pending_ = true;
    pending_start_ = start;
    pending_end_ = end;
    pending_letter_ = letter;
  }

  void end_region() {
    if (has_pending_) split_and_emit(pending_start_, pending_end_);
    has_pending_ = false;
  }

 private:
  char16_t unit(std::int32_t i) const {
    return bytes_ != nullptr ? static_cast<char16_t>(bytes_[i]) : units_[i];
  }

  bool only_low_lines(std::int32_t start, std::int32_t end) const {
    for (std::int32_t i = start; i < end; ++i) {
      if (unit(i) != u'_') return false;
    }
    return true;
  }

  bool has_ascii_letter(std::int32_t start, std::int32_t end) const {
    for (std::int32_t i = start; i < end; ++i) {
      const char16_t c = unit(i);
      if (c < 0x80 && is_ascii_letter(c)) return true;
    }
    return false;
  }

  void emit_range(std::int32_t start, std::int32_t end) {
    std::string_view text;
    if (bytes_ != nullptr) {
      text = std::string_view(bytes_ + start,
                              static_cast<std::size_t>(end - start));
    } else {
      encode_utf8_into(units_ + start, static_cast<std::size_t>(end - start),
                       utf8_);
      text = utf8_;
    }
    emit_(text, static_cast<std::uint64_t>(base_ + start),
          static_cast<std::uint64_t>(base_ + end));
  }

  // Lengths compare in 64 bits: a maximum of 2^31 or more never splits.
  void split_and_emit(std::int32_t start, std::int32_t end) {
    const auto n = static_cast<std::uint64_t>(end - start);
    if (n <= max_) return emit_range(start, end);
    for (std::uint64_t p = static_cast<std::uint64_t>(start);
         p < static_cast<std::uint64_t>(end); p += max_) {
      const std::uint64_t e =
          std::min(p + max_, static_cast<std::uint64_t>(end));
      emit_range(static_cast<std::int32_t>(p), static_cast<std::int32_t>(e));
    }
  }

  const std::uint64_t max_;
  std::string& utf8_;
  Emit& emit_;
  const char* bytes_ = nullptr;
  const char16_t* units_ = nullptr;
  std::int64_t base_ = 0;
  bool has_pending_ = false;
  bool pending_letter_ = false;
  std::int32_t pending_start_ = 0;
  std::int32_t pending_end_ = 0;
};

// An ICU region between two ASCII stretches shorter than this takes them in,
// so mixed text is not cut into many small ICU calls.
inline constexpr std::size_t kMergeGap = 256;

}  // namespace word_tokens

// Calls emit(std::string_view text, std::uint64_t start, std::uint64_t end)
// for every token of `text`, in order. `profile` null sends all text to ICU.
// Throws std::length_error for texts over kMaxTextBytes and the ICU errors
// of thread_word_iterator().
template <typename Emit>
void for_each_word_token(std::string_view text, std::uint64_t max_length,
                         const AsciiWordProfile* profile,
                         WordTokenScratch& scratch, Emit&& emit) {
  using word_tokens::RegionTokens;
  check_text_length(text);
  const char* s = text.data();
  const std::size_t n = text.size();
  RegionTokens<Emit> tokens(max_length, scratch.utf8, emit);

  const AsciiWordClasses& classes =
      ascii_word_classes_of(profile != nullptr ? *profile : AsciiWordProfile{});
  auto ascii_region = [&](std::size_t from, std::size_t to, std::int64_t base) {
    tokens.begin_ascii(s + from, base);
    scan_ascii_words(s + from, to - from, classes,
                     [&tokens](std::int32_t start, std::int32_t end,
                               std::int32_t status) {
                       if (status >= UBRK_WORD_NONE_LIMIT)
                         tokens.word(start, end);
                     });
    tokens.end_region();
  };
  // Returns the region's length in UTF-16 code units.
  auto icu_region = [&](std::size_t from, std::size_t to,
                        std::int64_t base) -> std::int64_t {
    std::u16string& units = scratch.units;
    units.resize(to - from);  // UTF-16 never needs more units than bytes
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<std::int32_t>(units.size()),
                         &length, s + from, static_cast<std::int32_t>(to - from),
                         0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
      throw std::runtime_error("failed to decode UTF-8 text with ICU");
    }
    tokens.begin_units(units.data(), base);
    icu::BreakIterator& iterator = thread_word_iterator();
    {
      IteratorText bound(iterator, units.data(), length);
      std::int32_t start = iterator.first();
      for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE;
           start = end, end = iterator.next()) {
        // ICU gives non-word segments (spaces, punctuation, symbols) rule
        // statuses below UBRK_WORD_NONE_LIMIT (100).
        if (iterator.getRuleStatus() >= UBRK_WORD_NONE_LIMIT) {
          tokens.word(start, end);
        }
      }
    }
    tokens.end_region();
    return length;
  };

  if (profile == nullptr) {
    icu_region(0, n, 0);
    return;
  }
  std::size_t pos = 0;       // a cut point (or 0)
  std::int64_t base = 0;     // its UTF-16 offset
  while (pos < n) {
    const std::size_t q = word_tokens::find_non_ascii(s, pos, n);
    if (q == n) {
      ascii_region(pos, n, base);
      return;
    }
    // The ICU region starts at the last cut point before q...
    std::size_t from = q;
    while (from > pos && !word_tokens::is_cut(s, from)) --from;
    if (from > pos) {
      ascii_region(pos, from, base);
      base += static_cast<std::int64_t>(from - pos);
    }
    // ...and ends at the first cut point after it that is not followed by
    // more non-ASCII text within kMergeGap bytes.
    std::size_t to = q + 1;
    for (;;) {
      while (to < n && !word_tokens::is_cut(s, to)) ++to;
      if (to == n) break;
      const std::size_t next = word_tokens::find_non_ascii(
          s, to, std::min(n, to + word_tokens::kMergeGap));
      if (next == std::min(n, to + word_tokens::kMergeGap)) break;
      to = next + 1;
    }
    base += icu_region(from, to, base);
    pos = to;
  }
}

// The standard tokenizer's result, with the scanner where `profile` allows
// (null: ICU alone, the reference the scanner is tested against).
std::vector<Token> tokenize_words(std::string_view text,
                                  std::uint64_t max_token_length,
                                  const AsciiWordProfile* profile);

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_WORD_TOKENS_H_
