// Copyright kestrune authors.
//
// Word segmentation: ICU's root word break iterator, and an exact scanner
// that gives the same segments and rule statuses on pure-ASCII text without
// calling ICU.
//
// On ASCII, ICU's root word rules reduce to a handful of character classes
// and one character of lookahead past ".", "'", ",", ";" (and ":" where it
// joins letters). Two things differ between ICU releases and are profile
// flags here: "@" is a letter in ICU 72 to 73.1 only, and ":" joins letters
// in ICU 71 and before and 77 and after. Which profile matches the linked
// ICU (if any) is decided once per process by running a probe text through
// both (select_ascii_profile); with no match every text goes to ICU.

#ifndef KESTRUNE_SRC_WORD_BREAK_H_
#define KESTRUNE_SRC_WORD_BREAK_H_

#include <unicode/brkiter.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ascii.h"

namespace kestrune::detail {

struct AsciiWordProfile {
  bool at_is_letter = true;          // "@" is ALetter (ICU 72 to 73.1)
  bool colon_joins_letters = false;  // ":" is MidLetter (ICU <= 71, >= 77)

  friend bool operator==(const AsciiWordProfile&,
                         const AsciiWordProfile&) = default;
};

// A segment between two boundaries with ICU's rule status for it (0 for
// spaces, punctuation and controls; 100 numbers; 200 letters).
struct WordSegment {
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::int32_t status = 0;

  friend bool operator==(const WordSegment&, const WordSegment&) = default;
};

// Character classes of the ASCII scanner.
enum AsciiWordClass : std::uint8_t {
  kOther,
  kLetter,
  kDigit,
  kUnderscore,
  kMidNumLet,  // . '   joins letter-letter and digit-digit
  kMidNum,     // , ;   joins digit-digit
  kMidLetter,  // :     joins letter-letter (some releases only)
  kCr,
  kSpace,  // U+0020 only; runs of it are one segment
};

// Indexed by byte; bytes of 0x80 and above are kOther, so that no byte
// indexes outside the table (the scanner is only given ASCII).
struct AsciiWordClasses {
  std::uint8_t of[256];
};

AsciiWordClasses ascii_word_classes(const AsciiWordProfile& profile);

// The table of each profile, built once and kept for the process. The
// profile is taken by value: the table never refers to it.
const AsciiWordClasses& ascii_word_classes_of(AsciiWordProfile profile);

// Scans pure-ASCII text (every byte below 0x80) from its start and calls
// `segment(start, end, status)` for every segment, in order, word segments
// and non-word segments alike. Word segments start with a letter, digit or
// "_"; their status follows from their last two characters.
template <typename Segment>
inline void scan_ascii_words(const char* s, std::size_t n,
                             const AsciiWordClasses& classes,
                             Segment&& segment) {
  const std::uint8_t* cls = classes.of;
  auto at = [s, cls](std::size_t i) {
    return cls[static_cast<unsigned char>(s[i])];
  };
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t c = at(i);
    if (c == kLetter || c == kDigit || c == kUnderscore) {
      std::size_t j = i + 1;
      while (j < n) {
        // Runs of ASCII letters, 8 bytes at a time: OR-ing 0x20 maps exactly
        // the letters into 'a'..'z', and per-byte additions on bytes below
        // 0x80 cannot carry. Other word characters take the byte path.
        if (j + 8 <= n) {
          constexpr std::uint64_t kOnes = 0x0101010101010101ull;
          std::uint64_t w;
          std::memcpy(&w, s + j, 8);
          const std::uint64_t lower = w | (kOnes * 0x20);
          const std::uint64_t at_least_a = lower + kOnes * (0x80 - 'a');
          const std::uint64_t above_z = lower + kOnes * (0x80 - 'z' - 1);
          const std::uint64_t letters = at_least_a & ~above_z & kHighBits;
          if (letters == kHighBits) {
            j += 8;
            continue;
          }
          j += static_cast<std::size_t>(__builtin_ctzll(~letters & kHighBits)) / 8;
        }
        const std::uint8_t d = at(j);
        if (d == kLetter || d == kDigit || d == kUnderscore) {
          ++j;
          continue;
        }
        // A mid character joins only between two letters or two digits,
        // never as the last character of a word.
        if (d >= kMidNumLet && d <= kMidLetter && j + 1 < n) {
          const std::uint8_t before = at(j - 1);
          const std::uint8_t after = at(j + 1);
          if (before == kLetter && after == kLetter && d != kMidNum) {
            j += 2;
            continue;
          }
          if (before == kDigit && after == kDigit && d != kMidLetter) {
            j += 2;
            continue;
          }
        }
        break;
      }
      // The last rule that matched decides the status.
      const std::uint8_t last = at(j - 1);
      std::int32_t status;
      if (last == kLetter) {
        status = 200;
      } else if (last == kDigit) {
        status = 100;
      } else if (j - i == 1) {
        status = 0;  // a lone "_"
      } else {
        status = at(j - 2) == kDigit ? 100 : 200;
      }
      segment(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j),
              status);
      i = j;
    } else if (c == kSpace) {
      std::size_t j = i + 1;
      while (j < n && s[j] == ' ') ++j;
      segment(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), 0);
      i = j;
    } else if (c == kCr && i + 1 < n && s[i + 1] == '\n') {
      segment(static_cast<std::int32_t>(i), static_cast<std::int32_t>(i + 2),
              0);
      i += 2;
    } else {
      segment(static_cast<std::int32_t>(i), static_cast<std::int32_t>(i + 1),
              0);
      ++i;
    }
  }
}

// Every segment of an ASCII text, by the scanner.
std::vector<WordSegment> scan_ascii_segments(std::string_view ascii,
                                             const AsciiWordProfile& profile);

// Every segment of a UTF-16 text, by the given ICU iterator (its text is
// reset before returning).
std::vector<WordSegment> icu_word_segments(icu::BreakIterator& iterator,
                                           const char16_t* units,
                                           std::int32_t length);

// The text whose segmentation tells the known ICU behaviours on ASCII apart:
// every ASCII character between letters, between digits, doubled, after a
// digit and after CR, every mid character between letters, digits and "_",
// and fixed cases for statuses, chains, CR LF and space runs; probes are
// separated by LF, which always breaks.
std::string ascii_probe_text();

// The profile whose scanner segments the probe text exactly as `iterator`
// does, or nullopt when none does.
std::optional<AsciiWordProfile> select_ascii_profile(
    icu::BreakIterator& iterator);

// This thread's root-locale word iterator, created on first use and
// destroyed at thread exit. Throws std::runtime_error("failed to create ICU
// word break iterator"); a failed creation caches nothing.
icu::BreakIterator& thread_word_iterator();

// The word iterator of one analysis: this thread's, or, when an analysis
// further up this thread's stack holds that one (a token sink analysing
// another text meanwhile), a clone of its own, so that neither resets the
// other's position. Taken on the first get(), given back on destruction.
class WordIteratorLease {
 public:
  WordIteratorLease() = default;
  ~WordIteratorLease();
  WordIteratorLease(const WordIteratorLease&) = delete;
  WordIteratorLease& operator=(const WordIteratorLease&) = delete;

  // Throws as thread_word_iterator() does.
  icu::BreakIterator& get();

 private:
  icu::BreakIterator* iterator_ = nullptr;
  std::unique_ptr<icu::BreakIterator> own_;  // the clone, if any
};

// The linked ICU's profile, chosen once per process on first use (thread-
// safe); nullopt sends all text to ICU.
const std::optional<AsciiWordProfile>& linked_ascii_profile();

// Points an iterator at a UTF-16 buffer for one scope and detaches it again on
// every exit, so a kept iterator never refers to a freed buffer.
class IteratorText {
 public:
  IteratorText(icu::BreakIterator& iterator, const char16_t* units,
               std::int32_t length);
  ~IteratorText();
  IteratorText(const IteratorText&) = delete;
  IteratorText& operator=(const IteratorText&) = delete;

 private:
  void attach(UErrorCode status);  // throws, detached, on failure
  void detach();

  icu::BreakIterator& iterator_;
  UText text_ = UTEXT_INITIALIZER;
};

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_WORD_BREAK_H_
