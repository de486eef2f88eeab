// Copyright kestrune authors.
//
// The whole English pipeline: tokenize, NFKC, possessive, lower-case, stop
// words, stemming (and ASCII folding when enabled), then term extraction.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "harness.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/pipeline.h"
#include "kestrune/pipeline_filters.h"
#include "kestrune/term_extractor.h"
#include "kestrune/token.h"
#include "workloads.h"

namespace kestrune_bench {
namespace {

// Times English analysis in several forms: the analyzer producing tokens or terms, the analyzer
// with ASCII folding, two hand-composed pipelines, and term extraction. Each counting function
// runs one form over a text and returns how many results came out; registration pairs it with a
// corpus, and the harness compares every timed pass with the count of its reference pass.
// Analyzers and pipelines are function-local statics built on first use, so their construction
// falls into that untimed reference pass.
const kestrune::EnglishAnalyzer& default_analyzer() {
  static const kestrune::EnglishAnalyzer analyzer;
  return analyzer;
}

const kestrune::EnglishAnalyzer& folding_analyzer() {
  // The lambda is called on the spot, so the options are complete before the static analyzer is
  // constructed. Apart from the folding switch they keep their defaults, which makes the folding
  // step the difference from default_analyzer().
  static const kestrune::EnglishAnalyzer analyzer([] {
    kestrune::EnglishAnalyzerOptions options;
    options.ascii_folding = true;
    return options;
  }());
  return analyzer;
}

// Composed by hand like the English default: the ratio to
// analyze_terms/* is the cost of composing.
const kestrune::Pipeline& english_pipeline() {
  // Order matters: the stop filter stands before the stemmer, so it compares unstemmed words with
  // the stop list.
  static const kestrune::Pipeline pipeline(
      {}, {std::make_shared<kestrune::NormalizeFilter>(),
           std::make_shared<kestrune::StopFilter>(
               kestrune::EnglishAnalyzer::default_stop_words()),
           std::make_shared<kestrune::StemFilter>()});
  return pipeline;
}

// The same with a length filter that keeps everything: a chain the
// pipeline does not recognise as the English steps, so each token goes
// through every filter's process().
const kestrune::Pipeline& english_pipeline_chained() {
  // The first three filters repeat english_pipeline() in the same order. Change both lists
  // together, or the two timings no longer compare the same work.
  static const kestrune::Pipeline pipeline(
      {}, {std::make_shared<kestrune::NormalizeFilter>(),
           std::make_shared<kestrune::StopFilter>(
               kestrune::EnglishAnalyzer::default_stop_words()),
           std::make_shared<kestrune::StemFilter>(),
           std::make_shared<kestrune::LengthFilter>(0, UINT64_MAX)});
  return pipeline;
}

std::uint64_t pipeline_terms_count(std::string_view text) {
  std::vector<std::string> terms = english_pipeline().analyze_terms(text);
  // Keeps the compiler from discarding the result. The vector is freed on return, so a pass also
  // pays for releasing its terms.
  benchmark::DoNotOptimize(terms.data());
  return terms.size();
}

std::uint64_t chained_terms_count(std::string_view text) {
  std::vector<std::string> terms =
      english_pipeline_chained().analyze_terms(text);
  benchmark::DoNotOptimize(terms.data());
  return terms.size();
}

std::uint64_t analyze_count(std::string_view text) {
  std::vector<kestrune::Token> tokens = default_analyzer().analyze(text);
  benchmark::DoNotOptimize(tokens.data());
  return tokens.size();
}

std::uint64_t analyze_terms_count(std::string_view text) {
  std::vector<std::string> terms = default_analyzer().analyze_terms(text);
  benchmark::DoNotOptimize(terms.data());
  return terms.size();
}

std::uint64_t analyze_terms_folding_count(std::string_view text) {
  std::vector<std::string> terms = folding_analyzer().analyze_terms(text);
  benchmark::DoNotOptimize(terms.data());
  return terms.size();
}

std::uint64_t extract_count(std::string_view text) {
  // Evaluating default_analyzer() here finishes that static first, so it is destroyed after the
  // extractor.
  static const kestrune::TermExtractor extractor(
      default_analyzer(), kestrune::TermExtractionOptions{});
  std::vector<std::string> terms = extractor.extract(text);
  benchmark::DoNotOptimize(terms.data());
  return terms.size();
}

}  // namespace

void register_analyzer_benchmarks() {
  add_benchmark("analyze/sentence", "tokens", [] {
    // Built in, so it runs without the corpora: the cost of one short call.
    static constexpr std::string_view kSentence =
        "The quick brown fox's jumps over the lazy dogs at 12:30, "
        "caf\u00e9 au lait!";
    Workload workload;
    // Counts bytes, not characters: the accented letter takes two in UTF-8.
    workload.bytes = kSentence.size();
    // No capture is needed because kSentence is static, and it outlives the call that builds the
    // workload. With items left at 0, the harness reports tokens per second.
    workload.pass = [] { return analyze_count(kSentence); };
    return workload;
  });
  const auto ms = benchmark::kMillisecond;
  // The corpus is loaded inside the lambda, which runs on the benchmark's first run, so a
  // filtered-out benchmark reads no file.
  add_benchmark("analyze/prose", "tokens", [] {
    return over_lines(prose(), analyze_count);
  })->Unit(ms);
  add_benchmark("analyze/mixed_script", "tokens", [] {
    return over_lines(multilingual(), analyze_count);
  })->Unit(ms);
  // RatioReporter looks benchmarks up by these exact names. A rename here without one in its pair
  // table silently drops the ratio line.
  add_benchmark("analyze_terms/prose", "terms", [] {
    return over_lines(prose(), analyze_terms_count);
  })->Unit(ms);
  add_benchmark("pipeline_terms/prose", "terms", [] {
    return over_lines(prose(), pipeline_terms_count);
  })->Unit(ms);
  add_benchmark("pipeline_terms/mixed_script", "terms", [] {
    return over_lines(multilingual(), pipeline_terms_count);
  })->Unit(ms);
  add_benchmark("pipeline_terms/queries", "terms", [] {
    return over_lines(queries(), pipeline_terms_count);
  })->Unit(ms);
  add_benchmark("pipeline_chained_terms/prose", "terms", [] {
    return over_lines(prose(), chained_terms_count);
  })->Unit(ms);
  add_benchmark("pipeline_chained_terms/mixed_script", "terms", [] {
    return over_lines(multilingual(), chained_terms_count);
  })->Unit(ms);
  add_benchmark("analyze_terms/typeset_prose", "terms", [] {
    return over_lines(typeset_prose(), analyze_terms_count);
  })->Unit(ms);
  add_benchmark("analyze_terms/mixed_script", "terms", [] {
    return over_lines(multilingual(), analyze_terms_count);
  })->Unit(ms);
  add_benchmark("analyze_terms/queries", "terms", [] {
    return over_lines(queries(), analyze_terms_count);
  })->Unit(ms);
  // Set against analyze_terms/mixed_script in the ratio table, which isolates the cost of folding
  // on the same lines.
  add_benchmark("analyze_terms_ascii_folding/mixed_script", "terms", [] {
    return over_lines(multilingual(), analyze_terms_folding_count);
  })->Unit(ms);
  add_benchmark("term_extractor_extract/prose", "terms", [] {
    return over_lines(prose(), extract_count);
  })->Unit(ms);
}

}  // namespace kestrune_bench
