// Copyright kestrune authors.
//
// StandardTokenizer::tokenize alone: ICU word breaking plus UTF-8 <-> UTF-16
// conversion and token construction.

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "corpus.h"
#include "harness.h"
#include "kestrune/token.h"
#include "kestrune/tokenizer.h"
#include "workloads.h"

namespace kestrune_bench {
namespace {

std::uint64_t tokenize_count(std::string_view text) {
  static const kestrune::StandardTokenizer tokenizer;
  std::vector<kestrune::Token> tokens = tokenizer.tokenize(text);
  benchmark::DoNotOptimize(tokens.data());
  return tokens.size();
}

}  // namespace

void register_tokenizer_benchmarks() {
  add_benchmark("tokenize/sentence", "tokens", [] {
    // Built in, so it runs without the corpora: the cost of one short call.
    static constexpr std::string_view kSentence =
        "The quick brown fox's jumps over the lazy dogs at 12:30, "
        "caf\u00e9 au lait!";
    Workload workload;
    workload.bytes = kSentence.size();
    workload.pass = [] { return tokenize_count(kSentence); };
    return workload;
  });
  add_benchmark("tokenize/prose", "tokens", [] {
    return over_lines(prose(), tokenize_count);
  })->Unit(benchmark::kMillisecond);
  add_benchmark("tokenize/mixed_script", "tokens", [] {
    return over_lines(multilingual(), tokenize_count);
  })->Unit(benchmark::kMillisecond);
}

}  // namespace kestrune_bench
