// Copyright kestrune authors.
//
// ICU's own word-break rules, run directly over UTF-8.
//
// Outside the dictionary scripts (Han, Thai, Lao, Khmer, Myanmar...), ICU's
// word iterator is a state machine over character categories: from a
// boundary it reads code points, maps each to its category through a trie,
// follows the state table, remembers the last accepting state (and look-ahead
// positions) and stops in state 0. The linked ICU hands out that compiled
// form (RuleBasedBreakIterator::getBinaryRules); WordRuleTable reads it once,
// checks its format version and every index in it, and runs the same machine
// over the caller's bytes, with no UTF-16 copy, no iterator object and no
// boundary cache. It gives ICU's boundaries and rule statuses; texts with
// dictionary characters or ill-formed UTF-8 are not covered and stay with
// ICU, as does everything when the compiled form is not one this loop knows.

#ifndef KESTRUNE_SRC_WORD_RULE_TABLE_H_
#define KESTRUNE_SRC_WORD_RULE_TABLE_H_

#include <unicode/brkiter.h>
#include <unicode/ucptrie.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "ascii.h"
#include "unicode.h"
#include "word_break.h"

namespace kestrune::detail {

class WordRuleTable {
 public:
  // Look-ahead rules the loop keeps positions for; compiled rules with more
  // are not taken.
  static constexpr std::size_t kMaxLookahead = 32;

  // The rules of `iterator` (an ICU rule-based iterator), or null when they
  // are in a form this loop does not know.
  static std::unique_ptr<WordRuleTable> from_iterator(
      icu::BreakIterator& iterator);

  // The linked ICU's root word rules, read once per process (thread-safe);
  // null sends every text to ICU. Throws as thread_word_iterator() does.
  static const WordRuleTable* linked();

  // Calls segment(byte_start, byte_end, utf16_start, utf16_end, status) for
  // every segment of the `n` bytes at `s`, in order, with ICU's rule status,
  // and returns the text's length in UTF-16 code units; or returns -1 as
  // soon as the bytes turn out not to be covered: ill-formed UTF-8, or a
  // character ICU segments by dictionary. The calls made before that are
  // then to be discarded.
  template <typename Segment>
  std::int64_t segments(const char* s, std::size_t n, Segment&& segment) const;

  // Whether segments() covers these bytes.
  bool covers(const char* s, std::size_t n) const;

 private:
  struct Key {};  // only from_iterator() builds tables

 public:
  explicit WordRuleTable(Key) {}

 private:
  // A state is a row of rows_: its accepting value (0 no, 1 a boundary
  // here, >1 a boundary at that look-ahead's mark), its look-ahead value
  // (>1: mark that look-ahead's position here), the rule status of a
  // boundary it tags, one unused entry, a 64-bit mask (four entries, in
  // memory order) of the categories that lead from an accepting state
  // without look-ahead back to itself (dictionary categories never), a
  // 64-bit mask of the categories that lead from it to state 0 (dictionary
  // categories never), then for each category the row of the next state,
  // given as its offset in rows_. State 0, which stops, is at offset 0; its
  // status entry holds the status of untagged boundaries.
  static constexpr std::uint32_t kRowHead = 12;

  // The length in bytes of the character at `b` (of `left` > 0 bytes) and
  // its category, or -1 when it is not well-formed UTF-8.
  std::int32_t validated_category(const unsigned char* b, std::size_t left,
                                  std::uint32_t& cat) const {
    std::uint32_t cp = 0;
    const int len = decode_utf8_sequence(b, left, cp);
    if (len > 0) cat = cp < 0x10000 ? bmp_[cp] : supplementary_category(cp);
    return len;
  }
  std::uint32_t supplementary_category(std::uint32_t cp) const;

  std::vector<std::uint16_t> rows_;
  std::uint32_t row_length_ = 0;
  std::size_t lookaheads_ = 0;  // look-ahead values in use, below this
  std::vector<std::uint8_t> bmp_;  // the category of each BMP code point
  // A category no rules taken have, so in no loop or stop mask: what an
  // ill-formed pair of bytes gets below, and the ASCII letters' when they
  // do not share one.
  static constexpr std::uint8_t kNoCategory = 63;
  // The category of each pair of bytes lead, next (lead 0x80 to 0xDF) at
  // (lead << 8 | next) - kTwoByteFirst: the character's where they are a
  // well-formed two-byte sequence, else kNoCategory.
  static constexpr std::uint32_t kTwoByteFirst = 0x8000;
  std::vector<std::uint8_t> two_byte_;
  // The category every ASCII letter has, or kNoCategory.
  std::uint32_t ascii_letter_category_ = kNoCategory;
  std::uint32_t dictionary_start_ = 0;  // first dictionary category
  // A space read from the start state, when that leads to an accepting
  // state: the categories that lead from there to the stop state (a space
  // followed by one of them is a segment) and the status it then takes.
  std::uint64_t after_space_stops_ = 0;
  std::int32_t after_space_status_ = 0;
  std::vector<std::uint32_t> data_;     // the compiled rules, copied
  struct TrieClose {
    void operator()(UCPTrie* trie) const { ucptrie_close(trie); }
  };
  std::unique_ptr<UCPTrie, TrieClose> trie_;
};

template <typename Segment>
std::int64_t WordRuleTable::segments(const char* s, std::size_t n,
                                     Segment&& segment) const {
  // ICU's reserved categories: 1 is the end of the text, which the machine
  // reads once after the last character; state 1 starts, state 0 stops.
  constexpr std::uint32_t kEndCategory = 1;
  const auto* b = reinterpret_cast<const unsigned char*>(s);
  const std::uint16_t* rows = rows_.data();
  const std::uint8_t* bmp = bmp_.data();
  const std::uint8_t* two = two_byte_.data();
  const std::uint32_t dictionary = dictionary_start_;
  const std::uint32_t ascii_letter = ascii_letter_category_;
  // Positions marked by look-ahead rules in this segment (byte, UTF-16).
  std::array<std::int64_t, kMaxLookahead> mark_byte;
  std::array<std::int64_t, kMaxLookahead> mark_unit;
  const std::size_t lookaheads = lookaheads_;
  std::size_t pos = 0;
  std::int64_t upos = 0;
  const std::uint64_t after_space_stops = after_space_stops_;
  const std::int32_t after_space_status = after_space_status_;
  while (pos < n) {
    // A space followed by a one- or two-byte character that stops the
    // machine there: a segment of its own (between words, most segments
    // are one).
    if (after_space_stops != 0 && b[pos] == ' ' && n - pos >= 2) {
      const std::uint32_t c = b[pos + 1];
      // kNoCategory (in no mask): the machine decides.
      std::uint32_t next_cat = kNoCategory;
      if (c < 0x80) {
        next_cat = bmp[c];
      } else if (c < 0xE0 && n - pos >= 3) {
        next_cat = two[(c << 8 | b[pos + 2]) - kTwoByteFirst];
      }
      if (((after_space_stops >> next_cat) & 1) != 0) {
        segment(pos, pos + 1, upos, upos + 1, after_space_status);
        pos += 1;
        upos += 1;
        continue;
      }
    }
    std::size_t result = pos;
    std::int64_t uresult = upos;
    std::uint32_t tagged = 0;  // the row whose status the boundary takes
    std::fill_n(mark_byte.begin(), lookaheads, -1);
    std::size_t i = pos;
    std::int64_t ui = upos;
    std::uint32_t row = row_length_;  // state 1
    for (;;) {
      const bool end = i == n;
      std::uint32_t cat = kEndCategory;
      if (!end) {
        const std::uint32_t c = b[i];
        if (c < 0x80) {
          cat = bmp[c];
          i += 1;
        } else if (c < 0xE0 && i + 1 < n &&
                   (cat = two[(c << 8 | b[i + 1]) - kTwoByteFirst]) !=
                       kNoCategory) {
          i += 2;
        } else {
          const std::int32_t len = validated_category(b + i, n - i, cat);
          if (len < 0) return -1;
          i += static_cast<std::size_t>(len);
          ui += len == 4 ? 1 : 0;
        }
        ui += 1;
        if (cat >= dictionary) return -1;
      }
      row = rows[row + kRowHead + cat];
      if (row == 0) break;  // the stop state neither accepts nor marks
      const std::uint16_t accepting = rows[row];
      if (accepting == 1) {
        tagged = row;
        // Characters whose category keeps an accepting state where it is
        // (letters after letters, spaces after spaces) only move the
        // boundary on: they are skipped without following the table.
        std::uint64_t loop;
        std::memcpy(&loop, rows + row + 4, sizeof loop);
        const bool letters_loop = ((loop >> ascii_letter) & 1) != 0;
        // The character that ends the run usually stops the machine (a
        // space after letters, a letter after spaces): the segment then ends
        // at the run's end, without the character read again and the table
        // followed to state 0.
        bool stopped = false;
        // (The one- and two-byte decoding is written out again here: shared
        // through a helper, the loop measured 5-20% slower.)
        while (loop != 0 && i < n) {
          const std::uint32_t c = b[i];
          std::uint32_t next_cat;
          std::size_t len;
          if (c < 0x80) {
            // A run of ASCII letters where letters keep the state (Latin
            // words between their accents): up to eight at a time.
            if (letters_loop && n - i >= 8) {
              std::uint64_t w;
              std::memcpy(&w, b + i, 8);
              const std::size_t letters = ascii_letter_prefix(w);
              if (letters != 0) {
                i += letters;
                ui += static_cast<std::int64_t>(letters);
                continue;
              }
            }
            next_cat = bmp[c];
            len = 1;
          } else if (c < 0xE0 && i + 1 < n) {
            // kNoCategory for an ill-formed pair: in no loop and no stop
            // mask, so the machine reads it again below.
            next_cat = two[(c << 8 | b[i + 1]) - kTwoByteFirst];
            len = 2;
          } else {
            break;
          }
          if (((loop >> next_cat) & 1) == 0) {
            std::uint64_t stops;
            std::memcpy(&stops, rows + row + 8, sizeof stops);
            stopped = ((stops >> next_cat) & 1) != 0;
            break;
          }
          i += len;
          ui += 1;
        }
        result = i;
        uresult = ui;
        if (stopped) break;
      } else if (accepting > 1 && mark_byte[accepting] >= 0) {
        result = static_cast<std::size_t>(mark_byte[accepting]);
        uresult = mark_unit[accepting];
        tagged = row;
        break;
      }
      const std::uint16_t lookahead = rows[row + 1];
      if (lookahead > 1) {
        mark_byte[lookahead] = static_cast<std::int64_t>(i);
        mark_unit[lookahead] = ui;
      }
      if (end) break;
    }
    std::int32_t status = rows[tagged + 2];
    if (result == pos) {
      // No rule matched: ICU moves on by one character, untagged.
      std::uint32_t cat = 0;
      const std::int32_t len = validated_category(b + pos, n - pos, cat);
      result = pos + static_cast<std::size_t>(len);
      uresult = upos + (len == 4 ? 2 : 1);
      status = rows[2];
    }
    segment(pos, result, upos, uresult, status);
    pos = result;
    upos = uresult;
  }
  return upos;
}

// Every segment of a text covers() accepts, in UTF-16 offsets (what
// icu_word_segments gives for the same text).
std::vector<WordSegment> rule_table_segments(const WordRuleTable& table,
                                             std::string_view text);

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_WORD_RULE_TABLE_H_
