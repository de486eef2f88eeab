// One analyzer, query analyzer or validator shared by several threads gives
// every thread the sequential results. Run under ThreadSanitizer by `make
// test`.

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestrune/english_analyzer.h"
#include "kestrune/query/query_analyzer.h"
#include "kestrune/query/rewrite_loader.h"
#include "kestrune/query/rewrite_validator.h"
#include "kestrune/term_extractor.h"

namespace kestrune {
namespace {

// The function-local static is initialised once, even if threads make the first call together, and
// is only read afterwards, so the workers can share the reference without a lock.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = {
      "The quick brown fox's jumps over the lazy dogs",
      "Café crème, naïve résumé: Straße und Übermaß",
      "Ｆｕｌｌｗｉｄｔｈ ﬁne text at 12:30 with a1:b2:c3",
      "Привет мир, Γειά σου κόσμε, 東京タワー",
      "generalization oscillators abilities hopping falling " +
          std::string(600, 'x'),
      "bad \xFF bytes \xE2\x82 here",
  };
  return texts;
}

// Results are in the order of Texts(), so two runs can be compared with a plain != on the vectors.
std::vector<std::vector<Token>> AnalyzeAll(const EnglishAnalyzer& analyzer) {
  std::vector<std::vector<Token>> out;
  for (const std::string& text : Texts()) out.push_back(analyzer.analyze(text));
  return out;
}

// Each latch is created with this count and exactly this many threads arrive at it; with fewer
// arrivals the waiting threads would never be released.
constexpr int kThreads = 4;

// Runs `work(thread)` on kThreads threads at once, 20 times each, and returns
// how often each thread saw a result that differs from the sequential one.
template <typename Work>
std::vector<int> RunConcurrently(const Work& work) {
  constexpr int kRounds = 20;
  // Holds every worker until the last has started, so that the rounds overlap instead of the first
  // thread finishing before the last begins.
  std::latch go(kThreads);
  // Sized before the threads start and never resized. Each thread writes only its own element, so
  // the counters need no lock.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and stays alive until the joins below.
    workers.emplace_back([&, t] {
      go.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        if (!work(t)) ++mismatches[t];
      }
    });
  }
  // Joining comes before the return, as the workers refer to locals of this function and their
  // counts are complete only now.
  for (std::thread& w : workers) w.join();
  return mismatches;
}

TEST(ThreadSafetyTest, SharedAnalyzerGivesSequentialResults) {
  // Construction in every thread at once also races the first use of the
  // shared default stop words and of each thread's break iterator.
  std::latch start(kThreads);
  // One slot per thread, allocated up front so that the builders never touch the same element.
  std::vector<std::unique_ptr<EnglishAnalyzer>> own(kThreads);
  std::vector<std::thread> builders;
  for (int t = 0; t < kThreads; ++t) {
    builders.emplace_back([&, t] {
      start.arrive_and_wait();
      own[t] = std::make_unique<EnglishAnalyzer>();
    });
  }
  for (std::thread& b : builders) b.join();

  EnglishAnalyzerOptions folding_options;
  folding_options.ascii_folding = true;
  folding_options.stem_exclusion_set = {"café"};
  // Built after the builder threads have finished; constructing it earlier would take the first
  // use of the default stop words away from them.
  const EnglishAnalyzer shared;
  const EnglishAnalyzer folding(folding_options);
  const TermExtractor extractor(folding,
                                {2, false, TermCharacterPolicy::ALPHABETIC});

  // The reference results are computed on the main thread before any worker starts.
  const auto expected = AnalyzeAll(shared);
  const auto expected_folded = AnalyzeAll(folding);
  std::vector<std::vector<std::string>> expected_extracted;
  for (const std::string& text : Texts()) {
    expected_extracted.push_back(extractor.extract(text));
  }

  const auto mismatches = RunConcurrently([&](int t) {
    // Every check runs every round, whatever the earlier ones gave.
    int differ = 0;
    // Each comparison adds 0 or 1, which avoids the short-circuiting of && and ||.
    differ += AnalyzeAll(shared) != expected;
    // This analyzer was built on a builder thread that has since ended, so it is also used on a
    // thread other than its creator.
    differ += AnalyzeAll(*own[t]) != expected;
    differ += AnalyzeAll(folding) != expected_folded;
    for (std::size_t i = 0; i < Texts().size(); ++i) {
      differ += extractor.extract(Texts()[i]) != expected_extracted[i];
    }
    return differ == 0;
  });
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  }
}

// The rules include a chain (nyc, new york, big apple), a cycle (a1 and b1) and a repeated car
// rule that differs only in case. The literals are joined into one string, so the semicolon ending
// a line is what separates its last rule from the next.
const char kRules[] =
    "nyc -> new york; new york => big apple; Running Shoes ~> sneakers;"
    "sneakers => trainers; a1 -> b1; b1 -> a1; the -> x; car => auto;"
    "cars ~> automobiles; car => Auto; teh -> the";

TEST(ThreadSafetyTest, SharedQueryAnalyzerGivesSequentialResults) {
  const EnglishAnalyzer english;
  query::QueryAnalysisOptions options;
  options.rewrites = query::RewriteLoader().parse(kRules);
  const query::QueryAnalyzer analyzer(english, options);
  const std::vector<std::string> queries = {
      "+NYC hotels -\"running shoes\"", "a1 b1 \"a1\"", "the cars",
      "Café crème \"new york\" car", "+ - \"\" unterminated \"phrase"};
  // Sequential results of both analyze() and trace(), index by index with the queries.
  std::vector<query::AnalyzedQuery> expected;
  std::vector<query::QueryTrace> traces;
  for (const std::string& q : queries) {
    expected.push_back(analyzer.analyze(q));
    traces.push_back(analyzer.trace(q));
  }

  // The thread index is ignored: all threads run the same queries on the same analyzer.
  const auto mismatches = RunConcurrently([&](int) {
    for (std::size_t i = 0; i < queries.size(); ++i) {
      if (analyzer.analyze(queries[i]) != expected[i]) return false;
      if (analyzer.trace(queries[i]) != traces[i]) return false;
    }
    return true;
  });
  // Expectations are checked here, after the threads are joined; the workers only count.
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  }
}

TEST(ThreadSafetyTest, SharedRewriteValidatorGivesSequentialResults) {
  const EnglishAnalyzer english;
  const query::RewriteValidator validator(english);
  const std::vector<query::RewriteDefinition> rules =
      query::RewriteLoader().parse(kRules);
  // Carries the same rules through the overload that takes options, with deduplication of
  // alternatives turned off, so both ways of calling validate() are shared between threads.
  query::QueryAnalysisOptions no_dedupe;
  no_dedupe.rewrites = rules;
  no_dedupe.deduplicate_alternatives = false;
  const query::RewriteValidationResult expected = validator.validate(rules);
  const query::RewriteValidationResult expected_no_dedupe =
      validator.validate(no_dedupe);
  ASSERT_TRUE(expected.has_errors());  // the rules do exercise the checks

  const auto mismatches = RunConcurrently([&](int) {
    // The second validation is skipped only when the first has already made the round a mismatch.
    return validator.validate(rules) == expected &&
           validator.validate(no_dedupe) == expected_no_dedupe;
  });
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  }
}

}  // namespace
}  // namespace kestrune
