// Copyright kestrune authors.
//
// kestrune_bench: throughput (MB/s of input) of the tokenizer, the
// normalization helpers, the stemmer, the English analyzer and the query
// parser, query analyzer, rule loader and rule validator.
//
//   ./build/bench/kestrune_bench
//   KESTRUNE_CORPORA=/path/to/corpora ./build/bench/kestrune_bench
//   ./build/bench/kestrune_bench --benchmark_filter=analyze
//
// Benchmarks whose corpus file is missing are reported as errors and
// skipped; the built-in ones still run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "corpus.h"
#include "harness.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  for (const char* file :
       {kestrune_bench::kProseFile, kestrune_bench::kMultilingualFile,
        kestrune_bench::kQueriesFile, kestrune_bench::kRules100File,
        kestrune_bench::kRules10000File, kestrune_bench::kRules100000File}) {
    const std::string missing = kestrune_bench::missing_message(file);
    if (!missing.empty()) {
      std::fprintf(stderr, "kestrune_bench: %s\n", missing.c_str());
    }
  }

  // Registered here rather than at static initialization so that the report
  // keeps this order.
  kestrune_bench::register_tokenizer_benchmarks();
  kestrune_bench::register_word_benchmarks();
  kestrune_bench::register_analyzer_benchmarks();
  kestrune_bench::register_query_benchmarks();

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
