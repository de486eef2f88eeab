// Copyright kestrune authors.
//
// kestrune_bench: throughput (MB/s of input) of the tokenizer, the
// normalization helpers, the stemmer, the English analyzer and the query
// parser, query analyzer, rule loader and rule validator.
//
//   ./build/bench/kestrune_bench
//   KESTRUNE_CORPORA=/path/to/corpora ./build/bench/kestrune_bench
//   ./build/bench/kestrune_bench --benchmark_filter=analyze
//   ./build/bench/kestrune_bench --paired_rounds=31   (0: none)
//
// After the benchmarks, each pair with a target whose two benchmarks ran is
// also timed in back-to-back pairs of passes (--paired_rounds of them,
// default 15): the steadier figure where the machine's load moves.
//
// Benchmarks whose corpus file is missing are reported as errors and
// skipped; the built-in ones still run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "corpus.h"
#include "harness.h"

namespace {

// Speed against the floor, measured in the same run: the console report,
// then one line per pair that ran, "speed = floor CPU time / our CPU time"
// over the same input.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median stands for the benchmark.
    for (const Run& run : runs) {
      const bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type == Run::RT_Iteration && run.iterations > 0 &&
           !medians_.count(run.run_name.str())) ||
          median) {
        if (median) medians_.insert(run.run_name.str());
        cpu_seconds_[run.run_name.str()] =
            run.GetAdjustedCPUTime() /
            benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  struct Pair {
    const char* ours;
    const char* floor;
    const char* target;
  };

  void PrintRatios() const {
    bool header = false;
    for (const Pair& p : kPairs) {
      const auto ours = cpu_seconds_.find(p.ours);
      const auto floor = cpu_seconds_.find(p.floor);
      if (ours == cpu_seconds_.end() || floor == cpu_seconds_.end()) continue;
      if (!header) {
        std::printf("\nspeed relative to the floor (CPU time, same run):\n");
        header = true;
      }
      std::printf("  %-42s / %-38s %6.2fx %s\n", p.ours, p.floor,
                  floor->second / ours->second,
                  *p.target ? (std::string("target ") + p.target).c_str()
                            : "");
    }
  }

  // The pairs with a target, timed in back-to-back pairs of passes.
  void PrintPairedRatios(int rounds) const {
    if (rounds <= 0) return;
    bool header = false;
    for (const Pair& p : kPairs) {
      if (*p.target == '\0' || !cpu_seconds_.count(p.ours) ||
          !cpu_seconds_.count(p.floor)) {
        continue;
      }
      if (!header) {
        std::printf(
            "\nthe same, from %d back-to-back pairs of passes (median, "
            "quartiles):\n",
            rounds);
        header = true;
      }
      kestrune_bench::PairedSpeed speed;
      const std::string error =
          kestrune_bench::paired_speed(p.ours, p.floor, rounds, speed);
      if (!error.empty()) {
        std::printf("  %-42s / %-38s %s\n", p.ours, p.floor, error.c_str());
        continue;
      }
      std::printf("  %-42s / %-38s %6.2fx (%.2f-%.2f) target %s\n", p.ours,
                  p.floor, speed.median, speed.low, speed.high, p.target);
      std::fflush(stdout);
    }
  }

 private:
  static constexpr Pair kPairs[] = {
        {"analyze_terms/prose", "icu_utf16_word_iterator/prose", ">= 2.5"},
        {"analyze_terms/typeset_prose",
         "icu_utf16_word_iterator/typeset_prose", ">= 2.2"},
        {"analyze_terms/mixed_script", "icu_utf16_word_iterator/mixed_script",
         ">= 1.2"},
        {"analyze_terms/queries", "icu_utf16_word_iterator/queries", ""},
        {"tokenize/prose", "icu_utf16_word_iterator/prose", ">= 4"},
        {"tokenize/mixed_script", "icu_utf16_word_iterator/mixed_script", ""},
        {"word_tokens/prose", "icu_utf16_word_iterator/prose", ""},
        {"word_tokens/mixed_script", "icu_utf16_word_iterator/mixed_script",
         ""},
        {"word_rule_table/prose", "icu_utf16_word_iterator/prose", ""},
        {"word_rule_table/mixed_script",
         "icu_utf16_word_iterator/mixed_script", ""},
        {"analyze_terms/prose", "icu_word_iterator/prose", ""},
        {"analyze_terms/typeset_prose", "icu_word_iterator/typeset_prose", ""},
        {"analyze_terms/mixed_script", "icu_word_iterator/mixed_script", ""},
        {"icu_utf16_word_iterator/prose", "icu_word_iterator/prose", ""},
        {"icu_utf16_word_iterator/mixed_script",
         "icu_word_iterator/mixed_script", ""},
        {"analyze_terms_ascii_folding/mixed_script",
         "analyze_terms/mixed_script", ">= 0.33"},
        {"porter_steps/unkept_words", "porter_steps_reference/unkept_words",
         ""},
        {"pipeline_terms/prose", "analyze_terms/prose", ">= 0.95"},
        {"pipeline_terms/mixed_script", "analyze_terms/mixed_script",
         ">= 0.95"},
        {"pipeline_terms/queries", "analyze_terms/queries", ">= 0.95"},
        {"pipeline_chained_terms/prose", "analyze_terms/prose", ""},
        {"pipeline_chained_terms/mixed_script", "analyze_terms/mixed_script",
         ""},
  };

  std::map<std::string, double> cpu_seconds_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // --paired_rounds=N is this program's own flag, taken out before the
  // benchmark library reads the rest.
  int paired_rounds = 15;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string flag = "--paired_rounds=";
    if (arg.rfind(flag, 0) == 0) {
      paired_rounds = std::atoi(arg.c_str() + flag.size());
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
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
  kestrune_bench::register_floor_benchmarks();
  kestrune_bench::register_tokenizer_benchmarks();
  kestrune_bench::register_word_benchmarks();
  kestrune_bench::register_analyzer_benchmarks();
  kestrune_bench::register_query_benchmarks();

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  reporter.PrintPairedRatios(paired_rounds);
  benchmark::Shutdown();
  return 0;
}
