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

#ifndef KESTRUNE_SRC_STANDARD_TOKENIZER_H_
#define KESTRUNE_SRC_STANDARD_TOKENIZER_H_

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ascii.h"
#include "ascii_word_spans.h"
#include "kestrune/token.h"
#include "unicode.h"
#include "word_break.h"
#include "word_rule_table.h"

namespace kestrune::detail {

// A word segment by byte and UTF-16 offsets.
struct WordSpan {
  std::int32_t start;
  std::int32_t end;
  std::int32_t u_start;
  std::int32_t u_end;
};

// Buffers reused across the regions and tokens of one call.
struct WordTokenScratch {
  // One region's words by the rule table, first, in room for span_room
  // spans (left uninitialized: most calls are one short text).
  std::unique_ptr<WordSpan[]> spans;
  std::size_t span_room = 0;
  std::u16string units;        // one decoded region
  std::u16string token_units;  // one decoded token, to be cut
  std::string utf8;            // one re-encoded token
};

// Given as a fourth argument to an emit that takes one, with the tokens
// that are ASCII and views into the text (most tokens of English text), so
// that it can skip checking for either.
struct AsciiTextToken {};

namespace word_tokens {

inline std::size_t find_non_ascii(const char* s, std::size_t from,
                                  std::size_t n) {
  std::size_t i = from;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))));
    if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    if (has_non_ascii_byte(w)) break;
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

// The first cut point at or after `from` (1 <= from), or n: the first
// character after a run of spaces that is ASCII, found space by space.
inline std::size_t next_cut(const char* s, std::size_t from, std::size_t n) {
  std::size_t i = from;
  while (i < n) {
    const void* space = std::memchr(s + i - 1, ' ', n - (i - 1));
    if (space == nullptr) return n;
    std::size_t c =
        static_cast<std::size_t>(static_cast<const char*>(space) - s) + 1;
    while (c < n && s[c] == ' ') ++c;
    if (c < n && static_cast<unsigned char>(s[c]) < 0x80) return c;
    i = c + 1;
  }
  return n;
}

// Accumulates kept word spans of one region, joins them around single colons
// and emits the results split at the maximum length. A span is given by its
// indexes into the region (bytes for ASCII and UTF-8 regions, code units for
// decoded ones) and by its UTF-16 offsets relative to the region.
template <typename Emit>
class RegionTokens {
 public:
  RegionTokens(std::uint64_t max_length, WordTokenScratch& scratch, Emit& emit)
      : max_(max_length), scratch_(scratch), emit_(emit) {}

  // An ASCII region whose first byte is at UTF-16 offset `base`.
  void begin_ascii(const char* bytes, std::int64_t base) {
    begin(bytes, nullptr, base);
    utf8_ = false;
  }
  // A well-formed UTF-8 region: spans index bytes and carry their own
  // UTF-16 offsets.
  void begin_utf8(const char* bytes, std::int64_t base) {
    begin(bytes, nullptr, base);
    utf8_ = true;
  }
  // A decoded region whose first unit is at UTF-16 offset `base`.
  void begin_units(const char16_t* units, std::int64_t base) {
    begin(nullptr, units, base);
    utf8_ = false;
  }

  // A word whose index and UTF-16 ranges are the same (ASCII and decoded
  // regions).
  void word(std::int32_t start, std::int32_t end) {
    word(start, end, start, end);
  }

  // A word (start < end) of an ASCII region of `size` bytes. With no word
  // pending, one that no colon follows cannot be joined to the next and
  // goes out at once.
  void ascii_word(std::int32_t start, std::int32_t end, std::int32_t size) {
    settle_pending(start);
    if (!has_pending_ && (end == size || bytes_[end] != ':') &&
        bytes_[start] != '_' &&
        static_cast<std::uint64_t>(end - start) <= max_) {
      const std::string_view text(bytes_ + start,
                                  static_cast<std::size_t>(end - start));
      const auto u_start = static_cast<std::uint64_t>(base_ + start);
      const auto u_end = static_cast<std::uint64_t>(base_ + end);
      if constexpr (std::is_invocable_v<Emit&, std::string_view,
                                        std::uint64_t, std::uint64_t,
                                        AsciiTextToken>) {
        return emit_(text, u_start, u_end, AsciiTextToken{});
      } else {
        return emit_(text, u_start, u_end);
      }
    }
    word(start, end);
  }

  // A word (start < end) of a UTF-8 region of `size` bytes, by its byte
  // and UTF-16 ranges; goes out at once on the same terms as ascii_word's.
  void utf8_word(std::int32_t start, std::int32_t end, std::int32_t u_start,
                 std::int32_t u_end, std::int32_t size) {
    settle_pending(start);
    if (!has_pending_ && (end == size || bytes_[end] != ':') &&
        bytes_[start] != '_' &&
        static_cast<std::uint64_t>(u_end - u_start) <= max_) {
      return emit(std::string_view(bytes_ + start,
                                   static_cast<std::size_t>(end - start)),
                  u_start, u_end);
    }
    word(start, end, u_start, u_end);
  }

  void word(std::int32_t start, std::int32_t end, std::int32_t u_start,
            std::int32_t u_end) {
    if (end <= start || only_low_lines(start, end)) return;
    // Whether a span holds an ASCII letter matters only next to a colon,
    // so it is found out only there (-1: not yet known).
    if (has_pending_ && start == pending_.end + 1 &&
        unit(pending_.end) == u':') {
      if (pending_letter_ < 0) {
        pending_letter_ = has_ascii_letter(pending_.start, pending_.end);
      }
      if (pending_letter_ == 1 && has_ascii_letter(start, end)) {
        pending_.end = end;
        pending_.u_end = u_end;
        return;
      }
      flush(pending_);
      pending_ = Span{start, end, u_start, u_end};
      pending_letter_ = has_ascii_letter(start, end);
      return;
    }
    if (has_pending_) flush(pending_);
    has_pending_ = true;
    pending_ = Span{start, end, u_start, u_end};
    pending_letter_ = -1;
  }

  void end_region() {
    if (has_pending_) flush(pending_);
    has_pending_ = false;
  }

 private:
  struct Span {
    std::int32_t start;
    std::int32_t end;
    std::int32_t u_start;
    std::int32_t u_end;
  };

  void begin(const char* bytes, const char16_t* units, std::int64_t base) {
    bytes_ = bytes;
    units_ = units;
    base_ = base;
    has_pending_ = false;
  }

  // A pending word that the word starting at `start` cannot join (it does
  // not follow the pending one's colon) goes out now, so that the word can
  // take the way out at once.
  void settle_pending(std::int32_t start) {
    if (has_pending_ &&
        (start != pending_.end + 1 || unit(pending_.end) != u':')) {
      flush(pending_);
      has_pending_ = false;
    }
  }

  char16_t unit(std::int32_t i) const {
    return bytes_ != nullptr
               ? static_cast<char16_t>(static_cast<unsigned char>(bytes_[i]))
               : units_[i];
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

  void emit(std::string_view text, std::int64_t u_start, std::int64_t u_end) {
    emit_(text, static_cast<std::uint64_t>(base_ + u_start),
          static_cast<std::uint64_t>(base_ + u_end));
  }

  // Pieces of at most max_ code units of `units`, whose first unit is at
  // region offset `u_base`. Lengths compare in 64 bits: a maximum of 2^31 or
  // more never splits.
  void split_units(const char16_t* units, std::int64_t u_base,
                   std::int64_t length) {
    const auto n = static_cast<std::uint64_t>(length);
    for (std::uint64_t p = 0; p < n; p += max_) {
      const std::uint64_t e = std::min(p + max_, n);
      encode_utf8_into(units + p, static_cast<std::size_t>(e - p),
                       scratch_.utf8);
      emit(scratch_.utf8, u_base + static_cast<std::int64_t>(p),
           u_base + static_cast<std::int64_t>(e));
    }
  }

  // A span of a UTF-8 region within the maximum length (most spans) goes
  // out here, with no call to split_and_emit.
  void flush(const Span& span) {
    const auto length = static_cast<std::uint64_t>(span.u_end - span.u_start);
    if (utf8_ && length <= max_) {
      const auto size = static_cast<std::size_t>(span.end - span.start);
      return emit(std::string_view(bytes_ + span.start, size), span.u_start,
                  span.u_end);
    }
    split_and_emit(span);
  }

  void split_and_emit(const Span& span) {
    const auto length = static_cast<std::uint64_t>(span.u_end - span.u_start);
    if (bytes_ != nullptr && !utf8_) {
      // ASCII: bytes are code units.
      for (std::uint64_t p = 0; p < length; p += max_) {
        const std::uint64_t e = std::min(p + max_, length);
        emit(std::string_view(bytes_ + span.start + p,
                              static_cast<std::size_t>(e - p)),
             span.u_start + static_cast<std::int64_t>(p),
             span.u_start + static_cast<std::int64_t>(e));
      }
    } else if (bytes_ != nullptr) {
      const std::string_view bytes(
          bytes_ + span.start, static_cast<std::size_t>(span.end - span.start));
      if (length <= max_) return emit(bytes, span.u_start, span.u_end);
      // Too long: cut in code units, as a decoded region would be.
      std::u16string& units = scratch_.token_units;
      units.resize(bytes.size());
      std::int32_t decoded = 0;
      UErrorCode status = U_ZERO_ERROR;
      u_strFromUTF8WithSub(
          units.data(), static_cast<std::int32_t>(units.size()), &decoded,
          bytes.data(), static_cast<std::int32_t>(bytes.size()), 0xFFFD,
          nullptr, &status);
      if (U_FAILURE(status)) {
        throw std::runtime_error("failed to decode UTF-8 text with ICU");
      }
      split_units(units.data(), span.u_start, decoded);
    } else {
      split_units(units_ + span.start, span.u_start, span.u_end - span.u_start);
    }
  }

  const std::uint64_t max_;
  WordTokenScratch& scratch_;
  Emit& emit_;
  const char* bytes_ = nullptr;
  const char16_t* units_ = nullptr;
  bool utf8_ = false;
  std::int64_t base_ = 0;
  bool has_pending_ = false;
  int pending_letter_ = -1;
  Span pending_{};
};

// Decodes `n` bytes of UTF-8 into `out`, which has room for `n` units, and
// returns the number of units written, or -1 as soon as the bytes turn out
// not to be well-formed (an overlong form, a surrogate, a code point above
// U+10FFFF or a truncated sequence); `out` is then unspecified.
inline std::int32_t decode_well_formed_utf8(const char* s, std::size_t n,
                                            char16_t* out) {
  const auto* b = reinterpret_cast<const unsigned char*>(s);
  std::size_t i = 0;
  char16_t* o = out;
  while (i < n) {
    const unsigned c = b[i];
    if (c < 0x80) {
      // Runs of ASCII (most of Latin-script text) eight bytes at a time.
      while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, b + i, 8);
        if (has_non_ascii_byte(w)) break;
        for (int k = 0; k < 8; ++k) o[k] = static_cast<char16_t>(b[i + k]);
        o += 8;
        i += 8;
      }
      if (i < n && b[i] < 0x80) {
        *o++ = static_cast<char16_t>(b[i]);
        ++i;
      }
      continue;
    }
    std::uint32_t cp = 0;
    const int len = decode_utf8_sequence(b + i, n - i, cp);
    if (len < 0) return -1;
    if (cp < 0x10000) {
      *o++ = static_cast<char16_t>(cp);
    } else {
      *o++ = static_cast<char16_t>(0xD7C0 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
    i += static_cast<std::size_t>(len);
  }
  return static_cast<std::int32_t>(o - out);
}

// An ICU region between two ASCII stretches shorter than this takes them in,
// so mixed text is not cut into many small ICU calls.
inline constexpr std::size_t kMergeGap = 256;

// The bytes last_non_ascii_before_gap reads in one step where at least that
// many are left: 16 (SSE2) or 8.
#if defined(__SSE2__)
inline constexpr std::size_t kGapStep = 16;
#else
inline constexpr std::size_t kGapStep = 8;
#endif

// From a non-ASCII byte at `last`, the last non-ASCII byte followed by
// kMergeGap ASCII bytes (or by the end of the text), found in steps of
// kGapStep bytes, then of 8 and then of one, each taken while the last one
// found is at most kMergeGap bytes behind.
inline std::size_t last_non_ascii_before_gap(const char* s, std::size_t last,
                                             std::size_t n) {
  std::size_t i = last + 1;
  while (i < n && i - last <= kMergeGap) {
#if defined(__SSE2__)
    if (i + 16 <= n) {
      // The last of the sixteen bytes with its high bit set, from the mask,
      // without a branch (as below).
      const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))));
      const std::size_t candidate =
          i + 31 - static_cast<std::size_t>(std::countl_zero(high | 1));
      const std::size_t taken = std::size_t{0} - (high != 0 ? 1u : 0u);
      last = (candidate & taken) | (last & ~taken);
      i += 16;
      continue;
    }
#endif
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      // The last of the eight bytes with its high bit set, from the bits
      // (no loop, no branch: in mixed text most words have one). The bit
      // added to the count's operand, where no byte's high bit is or where
      // the first byte's is, spares the count its test for zero.
      const std::uint64_t high = w & kHighBits;
      const int after = std::endian::native == std::endian::little
                            ? std::countl_zero(high | 1)
                            : std::countr_zero(high | (std::uint64_t{1} << 63));
      const std::size_t candidate =
          i + 7 - static_cast<std::size_t>(after / 8);
      const std::size_t taken = std::size_t{0} - (high != 0 ? 1u : 0u);
      last = (candidate & taken) | (last & ~taken);
      i += 8;
    } else {
      if (static_cast<unsigned char>(s[i]) >= 0x80) last = i;
      ++i;
    }
  }
  return last;
}

// The first cut point after the non-ASCII byte at `q` that is not followed
// by more non-ASCII text within kMergeGap bytes, or n. No cut before a
// stretch of kMergeGap ASCII bytes qualifies, so the search jumps to the
// last non-ASCII byte before such a stretch.
inline std::size_t region_end(const char* s, std::size_t q, std::size_t n) {
  for (std::size_t last = q;;) {
    last = last_non_ascii_before_gap(s, last, n);
    const std::size_t to = next_cut(s, last + 1, n);
    if (to == n) return n;
    const std::size_t limit = std::min(n, to + kMergeGap);
    const std::size_t next = find_non_ascii(s, to, limit);
    if (next == limit) return to;
    last = next;
  }
}

}  // namespace word_tokens

// Calls emit(std::string_view text, std::uint64_t start, std::uint64_t end)
// for every token of `text`, in order; an emit that takes a fourth argument
// gets AsciiTextToken{} there with many of the tokens that are ASCII and in
// the text. `profile` null is the reference path: the whole text decoded to
// UTF-16 and segmented by ICU, tokens re-encoded.
// Returns the text's length in UTF-16 code units (each ill-formed sequence
// counting as its one U+FFFD). Throws std::length_error for texts over
// kMaxTextBytes and the ICU errors of thread_word_iterator().
template <typename Emit>
std::uint64_t for_each_word_token(std::string_view text, std::uint64_t max_length,
                         const AsciiWordProfile* profile,
                         WordTokenScratch& scratch, Emit&& emit) {
  using word_tokens::RegionTokens;
  check_text_length(text);
  const char* s = text.data();
  const std::size_t n = text.size();
  RegionTokens<Emit> tokens(max_length, scratch, emit);
  WordIteratorLease lease;  // tokens are emitted while ICU iterates

  const AsciiWordProfile chosen =
      profile != nullptr ? *profile : AsciiWordProfile{};
  // Word segments of ASCII regions: those ICU gives a status of 100 or more
  // and lone "_" (status 0), which word() drops with the other runs of "_".
  auto ascii_region = [&](std::size_t from, std::size_t to, std::int64_t base) {
    tokens.begin_ascii(s + from, base);
    const auto size = static_cast<std::int32_t>(to - from);
    scan_ascii_word_spans(s + from, to - from, chosen,
                          [&tokens, size](std::int32_t start, std::int32_t end) {
                            tokens.ascii_word(start, end, size);
                          });
    tokens.end_region();
  };
  // ICU's own rules, run over the bytes in place, for regions they cover.
  const WordRuleTable* table =
      profile != nullptr ? WordRuleTable::linked() : nullptr;
  // Returns the region's length in UTF-16 code units. A region the rule
  // table does not cover is decoded to UTF-16 (U+FFFD for each bad
  // sequence), where ICU's iterator runs faster than through a UTF-8 UText.
  // Tokens of well-formed regions are taken from the text as they are,
  // their byte offsets counted along with the code units; those of others
  // are re-encoded.
  auto icu_region = [&](std::size_t from, std::size_t to,
                        std::int64_t base) -> std::int64_t {
    if (table != nullptr) {
      // Word segments are kept until the table is known to cover the
      // region; a region it does not cover goes to ICU whole. Each segment
      // is written after the words kept so far and counted only when it is
      // one: no branch on the status (words and spaces alternate).
      std::size_t kept = 0;
      const std::int64_t length = table->segments(
          s + from, to - from,
          [&scratch, &kept](std::size_t b_start, std::size_t b_end,
                            std::int64_t u_start, std::int64_t u_end,
                            std::int32_t status) {
            if (kept == scratch.span_room) {
              const std::size_t room = 2 * kept + 32;
              auto grown = std::make_unique_for_overwrite<WordSpan[]>(room);
              std::copy_n(scratch.spans.get(), kept, grown.get());
              scratch.spans = std::move(grown);
              scratch.span_room = room;
            }
            scratch.spans[kept] = {static_cast<std::int32_t>(b_start),
                                   static_cast<std::int32_t>(b_end),
                                   static_cast<std::int32_t>(u_start),
                                   static_cast<std::int32_t>(u_end)};
            kept += status >= UBRK_WORD_NONE_LIMIT ? 1 : 0;
          });
      if (length >= 0) {
        tokens.begin_utf8(s + from, base);
        const auto size = static_cast<std::int32_t>(to - from);
        for (std::size_t k = 0; k < kept; ++k) {
          const WordSpan& w = scratch.spans[k];
          tokens.utf8_word(w.start, w.end, w.u_start, w.u_end, size);
        }
        tokens.end_region();
        return length;
      }
    }
    std::u16string& units = scratch.units;
    units.resize(to - from);  // UTF-16 never needs more units than bytes
    const std::int32_t length = profile == nullptr
                                    ? -1
                                    : word_tokens::decode_well_formed_utf8(
                                          s + from, to - from, units.data());
    if (length >= 0) {
      const char* bytes = s + from;
      tokens.begin_utf8(bytes, base);
      icu::BreakIterator& iterator = lease.get();
      // Byte offset of UTF-16 offset `at`, counted forward from the last one
      // asked (offsets asked are boundaries, never inside a pair).
      std::int32_t counted_byte = 0;
      std::int32_t counted_units = 0;
      auto byte_at = [&](std::int32_t at) {
        // Eight ASCII bytes are eight units (and at least eight units are
        // left, so at least eight bytes are).
        while (at - counted_units >= 8) {
          std::uint64_t w;
          std::memcpy(&w, bytes + counted_byte, 8);
          if (has_non_ascii_byte(w)) break;
          counted_byte += 8;
          counted_units += 8;
        }
        while (counted_units < at) {
          const auto c = static_cast<unsigned char>(bytes[counted_byte]);
          const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
          counted_byte += len;
          counted_units += len == 4 ? 2 : 1;
        }
        return counted_byte;
      };
      {
        IteratorText bound(iterator, units.data(), length);
        std::int32_t start = iterator.first();
        for (std::int32_t end = iterator.next();
             end != icu::BreakIterator::DONE;
             start = end, end = iterator.next()) {
          if (iterator.getRuleStatus() >= UBRK_WORD_NONE_LIMIT) {
            const std::int32_t b_start = byte_at(start);
            tokens.word(b_start, byte_at(end), start, end);
          }
        }
      }
      tokens.end_region();
      return length;
    }
    std::int32_t decoded = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<std::int32_t>(units.size()),
                         &decoded, s + from,
                         static_cast<std::int32_t>(to - from), 0xFFFD, nullptr,
                         &status);
    if (U_FAILURE(status)) {
      throw std::runtime_error("failed to decode UTF-8 text with ICU");
    }
    tokens.begin_units(units.data(), base);
    icu::BreakIterator& iterator = lease.get();
    {
      IteratorText bound(iterator, units.data(), decoded);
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
    return decoded;
  };

  if (profile == nullptr) {
    return static_cast<std::uint64_t>(icu_region(0, n, 0));
  }
  std::size_t pos = 0;    // a cut point (or 0)
  std::int64_t base = 0;  // its UTF-16 offset
  while (pos < n) {
    const std::size_t q = word_tokens::find_non_ascii(s, pos, n);
    if (q == n) {
      ascii_region(pos, n, base);
      return static_cast<std::uint64_t>(base) + (n - pos);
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
    const std::size_t to = word_tokens::region_end(s, q, n);
    base += icu_region(from, to, base);
    pos = to;
  }
  return static_cast<std::uint64_t>(base);
}

// The standard tokenizer's result, with the scanner where `profile` allows
// (null: ICU alone, the reference the scanner is tested against).
std::vector<Token> tokenize_words(std::string_view text,
                                  std::uint64_t max_token_length,
                                  const AsciiWordProfile* profile);

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_STANDARD_TOKENIZER_H_
