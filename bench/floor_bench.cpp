// Copyright kestrune authors.
//
// The floors the analyzer is measured against: ICU's bare root word iterator
// over the same lines, created once, then per line setText, next() and
// getRuleStatus() to the end, counting the segments ICU classes as words.
// Two ways in: the line as UTF-8 through a UText (no conversion of ours), and
// the line decoded to UTF-16 first (u_strFromUTF8WithSub, counted in the
// floor's time), where ICU's iterator runs faster. The faster of the two is
// the fair floor; the targets are stated against the UTF-16 one.

#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "corpus.h"
#include "harness.h"
#include "workloads.h"

namespace kestrune_bench {
namespace {

icu::BreakIterator& floor_iterator() {
  static const std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error("no word iterator");
    return it;
  }();
  return *iterator;
}

std::uint64_t count_words(icu::BreakIterator& iterator) {
  std::uint64_t words = 0;
  iterator.first();
  while (iterator.next() != icu::BreakIterator::DONE) {
    if (iterator.getRuleStatus() >= UBRK_WORD_NONE_LIMIT) ++words;
  }
  return words;
}

std::uint64_t icu_word_count(std::string_view text) {
  icu::BreakIterator* iterator = &floor_iterator();
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  utext_openUTF8(&ut, text.data(), static_cast<std::int64_t>(text.size()),
                 &status);
  iterator->setText(&ut, status);
  const std::uint64_t words = count_words(*iterator);
  utext_close(&ut);
  return words;
}

std::uint64_t icu_utf16_word_count(std::string_view text) {
  icu::BreakIterator& iterator = floor_iterator();
  static std::u16string units;  // reused: no allocation per line
  if (units.size() < text.size()) units.resize(text.size());
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8WithSub(units.data(), static_cast<std::int32_t>(units.size()),
                       &length, text.data(),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  UText ut = UTEXT_INITIALIZER;
  utext_openUChars(&ut, units.data(), length, &status);
  iterator.setText(&ut, status);
  if (U_FAILURE(status)) throw std::runtime_error("no UTF-16 text");
  const std::uint64_t words = count_words(iterator);
  utext_close(&ut);
  return words;
}

}  // namespace

void register_floor_benchmarks() {
  const auto ms = benchmark::kMillisecond;
  add_benchmark("icu_word_iterator/prose", "words", [] {
    return over_lines(prose(), icu_word_count);
  })->Unit(ms);
  add_benchmark("icu_word_iterator/typeset_prose", "words", [] {
    return over_lines(typeset_prose(), icu_word_count);
  })->Unit(ms);
  add_benchmark("icu_word_iterator/mixed_script", "words", [] {
    return over_lines(multilingual(), icu_word_count);
  })->Unit(ms);
  add_benchmark("icu_word_iterator/queries", "words", [] {
    return over_lines(queries(), icu_word_count);
  })->Unit(ms);
  add_benchmark("icu_utf16_word_iterator/prose", "words", [] {
    return over_lines(prose(), icu_utf16_word_count);
  })->Unit(ms);
  add_benchmark("icu_utf16_word_iterator/typeset_prose", "words", [] {
    return over_lines(typeset_prose(), icu_utf16_word_count);
  })->Unit(ms);
  add_benchmark("icu_utf16_word_iterator/mixed_script", "words", [] {
    return over_lines(multilingual(), icu_utf16_word_count);
  })->Unit(ms);
  add_benchmark("icu_utf16_word_iterator/queries", "words", [] {
    return over_lines(queries(), icu_utf16_word_count);
  })->Unit(ms);
}

}  // namespace kestrune_bench
