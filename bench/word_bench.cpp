// Copyright kestrune authors.
//
// The per-token functions, one word per call as the analyzer's filters call
// them: the normalization helpers on ASCII words (their no-ICU fast path) and
// on non-ASCII words (decode, ICU transform, encode), and the Porter stemmer:
// whole, and its steps alone (what a stem memo's miss costs) beside the
// steps as written, the reference they are measured against.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "corpus.h"
#include "harness.h"
#include "kestrune/normalization.h"
#include "kestrune/porter_stemmer.h"
#include "porter_endings.h"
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

// The words of stemmer_words() whose endings Porter's steps test, each
// stemmed in a padded copy, as the stem memo does on a miss.
using StepsFn = std::size_t (*)(char*, std::size_t) noexcept;
Workload over_unkept_words(StepsFn steps) {
  static const WordList unkept = [] {
    WordList list;
    list.error = stemmer_words().error;
    for (const std::string& w : stemmer_words().words) {
      if (w.size() >= 3 && w.size() <= 64 &&
          !kestrune::detail::porter_keeps(w.data(), w.size())) {
        list.bytes += w.size();
        list.words.push_back(w);
      }
    }
    return list;
  }();
  Workload workload;
  workload.error = unkept.error;
  workload.bytes = unkept.bytes;
  workload.items = unkept.words.size();
  workload.pass = [steps] {
    std::uint64_t out_bytes = 0;
    for (const std::string& word : unkept.words) {
      char padded[64] = {};
      std::memcpy(padded, word.data(), word.size());
      out_bytes += steps(padded, word.size());
      benchmark::DoNotOptimize(padded);
    }
    return out_bytes;
  };
  return workload;
}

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
  add_benchmark("porter_steps/unkept_words", "out_bytes", [] {
    return over_unkept_words(kestrune::detail::porter_steps_padded);
  })->Unit(benchmark::kMicrosecond);
  add_benchmark("porter_steps_reference/unkept_words", "out_bytes", [] {
    return over_unkept_words(kestrune::detail::porter_steps_reference);
  })->Unit(benchmark::kMicrosecond);
}

}  // namespace kestrune_bench
