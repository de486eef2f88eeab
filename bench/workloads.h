// Copyright kestrune authors.
//
// Workloads over the corpora: a function applied to every line of a corpus,
// or to every word of a word list.

#ifndef KESTRUNE_BENCH_WORKLOADS_H_
#define KESTRUNE_BENCH_WORKLOADS_H_

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "corpus.h"
#include "harness.h"

namespace kestrune_bench {

// Analysis is fed one corpus line at a time: a line is one dictionary entry
// or one sentence-length run of words, the size of text a caller analyses in
// one call. `per_line` returns the number of tokens or terms it produced.
template <typename PerLine>
Workload over_lines(const Corpus& corpus, PerLine per_line) {
  Workload workload;
  workload.error = corpus.error;
  workload.bytes = corpus.line_bytes;
  workload.pass = [&corpus, per_line] {
    std::uint64_t count = 0;
    for (const std::string_view line : corpus.lines) count += per_line(line);
    return count;
  };
  return workload;
}

// `fn` maps one word to a string; the pass returns the total output bytes.
template <typename Fn>
Workload over_words(const WordList& list, Fn fn) {
  Workload workload;
  workload.error = list.error;
  workload.bytes = list.bytes;
  workload.items = list.words.size();
  workload.pass = [&list, fn] {
    std::uint64_t out_bytes = 0;
    for (const std::string& word : list.words) {
      std::string out = fn(word);
      benchmark::DoNotOptimize(out.data());
      out_bytes += out.size();
    }
    return out_bytes;
  };
  return workload;
}

}  // namespace kestrune_bench

#endif  // KESTRUNE_BENCH_WORKLOADS_H_
