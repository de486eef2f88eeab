// Copyright kestrune authors.
//
// Every kestrune benchmark times whole passes over a fixed input and guards
// against measuring nothing: an untimed reference pass counts what the pass
// produces (tokens, terms or output bytes), the count must be non-zero, and
// every timed iteration must reproduce it exactly.

#ifndef KESTRUNE_BENCH_HARNESS_H_
#define KESTRUNE_BENCH_HARNESS_H_

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

namespace kestrune_bench {

struct Workload {
  // Non-empty when the input is unavailable; the benchmark is then skipped
  // with this message.
  std::string error;
  // Input bytes one pass reads: the MB/s figure.
  std::uint64_t bytes = 0;
  // Items one pass handles (words of a list) for items_per_second; 0 means
  // the pass's own count (tokens, terms).
  std::uint64_t items = 0;
  // One pass over the input; returns the count checked against the
  // reference pass.
  std::function<std::uint64_t()> pass;
};

// Registers `name`. `make` builds the workload on the benchmark's first run
// (so loading corpora costs nothing when the benchmark is filtered out); the
// count is reported per pass under `count_name`.
benchmark::internal::Benchmark* add_benchmark(const std::string& name,
                                              const std::string& count_name,
                                              std::function<Workload()> make);

// Speed of benchmark `ours` against benchmark `floor` from `rounds` pairs
// of passes, one of each back to back (floor time / our time per pair):
// its median and quartiles. On a machine whose load moves, a pair's two
// passes share it, which the repetitions of separate benchmarks do not.
struct PairedSpeed {
  double median = 0;
  double low = 0;   // first quartile
  double high = 0;  // third quartile
};
// Returns an error message, or empty with `out` set.
std::string paired_speed(const std::string& ours, const std::string& floor,
                         int rounds, PairedSpeed& out);

void register_floor_benchmarks();
void register_tokenizer_benchmarks();
void register_word_benchmarks();
void register_analyzer_benchmarks();
void register_query_benchmarks();

}  // namespace kestrune_bench

#endif  // KESTRUNE_BENCH_HARNESS_H_
