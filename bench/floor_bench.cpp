// Copyright kestrune authors.
//
// The floor the analyzer is measured against: ICU's bare root word iterator
// over the same lines, created once, then per line setText (UTF-8, no
// conversion of ours), next() and getRuleStatus() to the end. It counts the
// segments ICU classes as words.

#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>
#include <string_view>

#include "corpus.h"
#include "harness.h"
#include "workloads.h"

namespace kestrune_bench {
namespace {

std::uint64_t icu_word_count(std::string_view text) {
  static const std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error("no word iterator");
    return it;
  }();
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  utext_openUTF8(&ut, text.data(), static_cast<std::int64_t>(text.size()),
                 &status);
  iterator->setText(&ut, status);
  std::uint64_t words = 0;
  iterator->first();
  while (iterator->next() != icu::BreakIterator::DONE) {
    if (iterator->getRuleStatus() >= UBRK_WORD_NONE_LIMIT) ++words;
  }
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
}

}  // namespace kestrune_bench
