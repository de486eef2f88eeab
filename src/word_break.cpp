// Copyright kestrune authors.

#include "word_break.h"

#include <unicode/locid.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>

namespace kestrune::detail {

// Finds out whether the ASCII scanner can stand in for ICU's word break iterator, and manages that
// iterator. linked_ascii_profile segments a probe text with ICU and with the scanner under each
// candidate profile, and keeps the profile whose segments are identical. The iterator is kept per
// thread: WordIteratorLease gives it to one holder at a time and clones it for a nested one, while
// IteratorText binds a text to an iterator for a scope. The buffer must outlive the IteratorText
// that refers to it.
AsciiWordClasses ascii_word_classes(const AsciiWordProfile& profile) {
  AsciiWordClasses classes{};
  for (unsigned c = 0; c < 256; ++c) {
    std::uint8_t k = kOther;
    // OR-ing 0x20 folds upper case onto lower case, and the unsigned subtraction wraps for
    // anything below 'a', so one comparison tests both ends: "@" wraps to a huge value and "["
    // gives 26, both refused.
    if ((c | 0x20u) - 'a' < 26u) k = kLetter;
    if (c - '0' < 10u) k = kDigit;
    classes.of[c] = k;
  }
  auto set = [&classes](char c, std::uint8_t k) {
    classes.of[static_cast<unsigned char>(c)] = k;
  };
  set('_', kUnderscore);
  set('.', kMidNumLet);
  set('\'', kMidNumLet);
  set(',', kMidNum);
  set(';', kMidNum);
  set('\r', kCr);
  set(' ', kSpace);
  if (profile.at_is_letter) set('@', kLetter);
  if (profile.colon_joins_letters) set(':', kMidLetter);
  return classes;
}

const AsciiWordClasses& ascii_word_classes_of(AsciiWordProfile profile) {
  // The order must match the index computed below: at_is_letter counts 2 and colon_joins_letters
  // 1, so {true, false} is entry 2.
  static const AsciiWordClasses tables[4] = {
      ascii_word_classes({false, false}), ascii_word_classes({false, true}),
      ascii_word_classes({true, false}), ascii_word_classes({true, true})};
  return tables[(profile.at_is_letter ? 2 : 0) +
                (profile.colon_joins_letters ? 1 : 0)];
}

std::vector<WordSegment> scan_ascii_segments(std::string_view ascii,
                                             const AsciiWordProfile& profile) {
  const AsciiWordClasses& classes = ascii_word_classes_of(profile);
  std::vector<WordSegment> out;
  scan_ascii_words(
      ascii.data(), ascii.size(), classes,
      [&out](std::int32_t start, std::int32_t end, std::int32_t status) {
        out.push_back({start, end, status});
      });
  return out;
}

IteratorText::IteratorText(icu::BreakIterator& iterator, const char16_t* units,
                           std::int32_t length)
    : iterator_(iterator) {
  UErrorCode status = U_ZERO_ERROR;
  utext_openUChars(&text_, units, length, &status);
  // A failed open needs no test here: ICU calls do nothing when handed a failing status, so attach
  // reports it.
  attach(status);
}

void IteratorText::attach(UErrorCode status) {
  iterator_.setText(&text_, status);
  if (U_FAILURE(status)) {
    // When this throws, the constructor has not finished and the destructor will not run, so the
    // detaching has to happen here.
    detach();
    throw std::runtime_error("failed to set ICU word break iterator text");
  }
}

IteratorText::~IteratorText() { detach(); }

void IteratorText::detach() {
  UErrorCode status = U_ZERO_ERROR;
  // The iterator keeps a shallow clone of the UText it is given, so this local one can be closed
  // afterwards; the empty literal it refers to lasts for the whole process. The iterator is moved
  // off the caller's units before text_ is closed.
  UText empty = UTEXT_INITIALIZER;
  utext_openUChars(&empty, u"", 0, &status);
  iterator_.setText(&empty, status);
  utext_close(&empty);
  utext_close(&text_);
}

std::vector<WordSegment> icu_word_segments(icu::BreakIterator& iterator,
                                           const char16_t* units,
                                           std::int32_t length) {
  std::vector<WordSegment> out;
  IteratorText bound(iterator, units, length);
  std::int32_t start = iterator.first();
  // next() returns the end of the segment that began at the previous boundary, and DONE at once
  // for an empty text, which gives no segments.
  for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE;
       start = end, end = iterator.next()) {
    // The rule status belongs to the boundary just reached, hence to the segment ending there.
    out.push_back({start, end, iterator.getRuleStatus()});
  }
  return out;
}

std::string ascii_probe_text() {
  std::string text;
  auto probe = [&text](std::string_view p) {
    text.append(p);
    text.push_back('\n');
  };
  for (int i = 0; i < 128; ++i) {
    const char c = static_cast<char>(i);
    if (c == '\n') continue;
    const char between_letters[] = {'a', c, 'b'};
    const char between_digits[] = {'1', c, '2'};
    const char doubled[] = {c, c};
    const char after_digit[] = {'1', c};
    const char after_cr[] = {'\r', c};
    probe({between_letters, 3});
    // Lengths are passed explicitly because the arrays have no terminator and c itself is NUL in
    // the first round.
    probe({between_digits, 3});
    probe({doubled, 2});
    probe({after_digit, 2});
    probe({after_cr, 2});
  }
  static constexpr char kSides[] = {'a', '1', '_'};
  for (const char mid : {'.', '\'', ',', ';', ':'}) {
    for (const char left : kSides) {
      for (const char right : kSides) {
        const char p[] = {left, mid, right};
        probe({p, 3});
      }
    }
  }
  static constexpr std::string_view kFixed[] = {
      "a",        "7",         "_",     "@",    "a1",       "1a",
      "a_",       "_a",        "1_",    "_1",   "__",       "1__",
      "a__",      "a1_",       "a_1",   "1_a",  "__init__", "a.b.c",
      "e.g.",     "1.2,3;4'5", "3.14.", "a.b1", "1,2a",     "a'b.c",
      "x1.5",     "a..b",      "1,,2",  "a.1",  "1.a",      "_.a",
      "a._",      "1._",       "a'",    "'a",   "a,b",      "a;b",
      "1'a",      "a:b",       "1:2",   "a::b", "a:1",      "ab:cd:ef",
      "x@y.com",  "@user",     "a-b",   "1-2",  "#1",       "*a",
      "a/b",      "a\\b",      "\r\n",  "\n\r", "\r\r\n",   "\r",
      "\x0B\x0C", "a  b",      "   ",   " \t ", "\t\t",     "a \t\x0B\x0C b"};
  for (const std::string_view p : kFixed) probe(p);
  return text;
}

std::optional<AsciiWordProfile> select_ascii_profile(
    icu::BreakIterator& iterator) {
  const std::string probe = ascii_probe_text();
  // One UTF-16 unit per ASCII byte keeps ICU's offsets equal to the scanner's byte offsets, so the
  // segments can be compared directly.
  const std::u16string units(probe.begin(), probe.end());
  const std::vector<WordSegment> expected = icu_word_segments(
      iterator, units.data(), static_cast<std::int32_t>(units.size()));
  // ICU 72 to 73.1, 73.2 to 76, 71 and before or 77 and after, then the one
  // combination no release is known to have.
  static constexpr AsciiWordProfile kProfiles[] = {
      {true, false}, {false, false}, {false, true}, {true, true}};
  // At most one profile can match, whatever the order: "a@b" is one segment or three depending on
  // at_is_letter, and "a:b" likewise on colon_joins_letters.
  for (const AsciiWordProfile& profile : kProfiles) {
    if (scan_ascii_segments(probe, profile) == expected) return profile;
  }
  return std::nullopt;
}

icu::BreakIterator& thread_word_iterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator;
  if (!iterator) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !created) {
      throw std::runtime_error("failed to create ICU word break iterator");
    }
    iterator = std::move(created);
  }
  return *iterator;
}

namespace {
// True while a lease on this thread holds the thread's own iterator rather than a clone.
thread_local bool thread_iterator_leased = false;
}  // namespace

WordIteratorLease::~WordIteratorLease() {
  // A lease holding a clone must leave the flag set, since the outer lease still has the shared
  // iterator. The flag is per thread, so a lease has to end on the thread that called get().
  if (iterator_ != nullptr && !own_) thread_iterator_leased = false;
}

icu::BreakIterator& WordIteratorLease::get() {
  if (iterator_ != nullptr) return *iterator_;
  // Fetched before the flag is set, so a failed creation does not leave the iterator marked as
  // taken.
  icu::BreakIterator& shared = thread_word_iterator();
  if (!thread_iterator_leased) {
    thread_iterator_leased = true;
    iterator_ = &shared;
    return shared;
  }
  // If cloning fails, iterator_ is still null: a later get() tries again and the destructor does
  // not touch the outer lease's flag.
  own_.reset(shared.clone());
  if (!own_)
    throw std::runtime_error("failed to create ICU word break iterator");
  iterator_ = own_.get();
  return *iterator_;
}

const std::optional<AsciiWordProfile>& linked_ascii_profile() {
  // Static initialization is thread-safe; an exception (no iterator) leaves
  // it uninitialized, so the next call tries again.
  static const std::optional<AsciiWordProfile> profile =
      select_ascii_profile(thread_word_iterator());
  return profile;
}

}  // namespace kestrune::detail
