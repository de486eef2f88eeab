// Copyright kestrune authors.
//
// The per-token functions, one word per call as the analyzer's filters call
// them: the normalization helpers on ASCII words (their no-ICU fast path) and
// on non-ASCII words (decode, ICU transform, encode), and the Porter stemmer.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "corpus.h"
#include "harness.h"
#include "kestrune/normalization.h"
#include "kestrune/porter_stemmer.h"
#include "workloads.h"

namespace kestrune_bench {
namespace {

using WordFn = std::string (*)(std::string_view);

std::string normalize_english_all_flags(std::string_view word) {
  return kestrune::detail::normalize_english_token_utf8(word, true, true, true);
}

// ascii_fold_utf8 builds an ICU transliterator for every non-ASCII word
// (nothing is shared between threads), a few hundred microseconds each, so it
// gets every 20th non-ASCII word: about 1000 words, still every language.
const WordList& non_ascii_folding_sample() {
  static const WordList sample = every_nth(non_ascii_words(), 20);
  return sample;
}

struct NamedFn {
  const char* name;
  WordFn fn;
  bool sample_non_ascii;
};

constexpr NamedFn kNormalizers[] = {
    {"normalize_nfkc_utf8", kestrune::detail::normalize_nfkc_utf8, false},
    {"lowercase_utf8", kestrune::detail::lowercase_utf8, false},
    {"ascii_fold_utf8", kestrune::detail::ascii_fold_utf8, true},
    {"strip_english_possessive_suffix",
     kestrune::detail::strip_english_possessive_suffix, false},
    {"normalize_english_token_utf8", normalize_english_all_flags, false},
};

}  // namespace

void register_word_benchmarks() {
  for (const NamedFn& f : kNormalizers) {
    const WordFn fn = f.fn;
    add_benchmark(std::string(f.name) + "/ascii_words", "out_bytes", [fn] {
      return over_words(ascii_words(), fn);
    })->Unit(benchmark::kMicrosecond);
    if (f.sample_non_ascii) {
      add_benchmark(std::string(f.name) + "/non_ascii_words_1in20", "out_bytes",
                    [fn] { return over_words(non_ascii_folding_sample(), fn); })
          ->Unit(benchmark::kMillisecond);
    } else {
      add_benchmark(std::string(f.name) + "/non_ascii_words", "out_bytes",
                    [fn] { return over_words(non_ascii_words(), fn); })
          ->Unit(benchmark::kMicrosecond);
    }
  }
  add_benchmark("porter_stem/english_words", "out_bytes", [] {
    return over_words(stemmer_words(), kestrune::detail::porter_stem);
  })->Unit(benchmark::kMicrosecond);
}

}  // namespace kestrune_bench
