// Copyright kestrune authors.
//
// The query path: QueryParser::parse, QueryAnalyzer::analyze without rules
// and with rule sets of 100, 10,000 and 100,000 rules, rule preparation
// (QueryAnalyzer construction), RewriteLoader::parse and
// RewriteValidator::validate. Queries and rule sets come from the corpora
// directory; every query is analysed with a default EnglishAnalyzer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corpus.h"
#include "harness.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/query/query_analyzer.h"
#include "kestrune/query/query_parser.h"
#include "kestrune/query/rewrite_loader.h"
#include "kestrune/query/rewrite_validator.h"
#include "kestrune/query/span_query.h"
#include "kestrune/query/types.h"
#include "workloads.h"

namespace kestrune_bench {
namespace {

namespace kq = kestrune::query;

// The first 1,000 queries of the corpus: the cases that compare rule counts
// on this sample predate the full-corpus ones and are kept so that figures
// stay comparable. The queries are in no particular order, so a prefix is as
// good a sample as any.
constexpr std::size_t kLargeRuleSetQueries = 1000;

const kestrune::EnglishAnalyzer& english() {
  static const kestrune::EnglishAnalyzer analyzer;
  return analyzer;
}

struct RuleSet {
  std::string error;  // non-empty when the file is missing or fails to parse
  std::vector<kq::RewriteDefinition> rules;
  // Match plus rewrite text bytes: what rule preparation and validation
  // analyse.
  std::uint64_t text_bytes = 0;
};

// The rules of a rule file, parsed once on first use (the benchmarks run on
// one thread).
const RuleSet& rule_set(const char* file) {
  static std::map<std::string, RuleSet> cache;
  const auto [it, inserted] = cache.try_emplace(file);
  RuleSet& set = it->second;
  if (!inserted) return set;
  const Corpus& corpus = rule_file(file);
  set.error = corpus.error;
  if (!set.error.empty()) return set;
  try {
    set.rules = kq::RewriteLoader().parse(corpus.text);
  } catch (const std::exception& e) {
    set.error = std::string("cannot parse rule file ") + file + ": " + e.what();
    return set;
  }
  for (const kq::RewriteDefinition& rule : set.rules) {
    set.text_bytes += rule.match.size() + rule.rewrite.size();
  }
  return set;
}

const Corpus& first_queries() {
  static const Corpus sample = first_lines(queries(), kLargeRuleSetQueries);
  return sample;
}

std::uint64_t parse_count(std::string_view query) {
  static const kq::QueryParser parser;
  kq::ParsedQuery parsed = parser.parse(query);
  benchmark::DoNotOptimize(parsed.clauses.data());
  return parsed.clauses.size();
}

// The query analyzer (a QueryAnalyzer or, for the span mode, a
// SpanQueryAnalyzer) is built here, outside timing; `file` null means no
// rules. The pass counts terms plus alternatives over all clauses, so a
// rule set that stopped matching would change the count.
template <typename QueryAnalyzerType = kq::QueryAnalyzer>
Workload analyze_workload(const Corpus& corpus, const char* file) {
  Workload workload;
  workload.error = corpus.error;
  if (!workload.error.empty()) return workload;
  kq::QueryAnalysisOptions options;
  if (file != nullptr) {
    const RuleSet& set = rule_set(file);
    workload.error = set.error;
    if (!workload.error.empty()) return workload;
    options.rewrites = set.rules;
  }
  auto analyzer =
      std::make_shared<const QueryAnalyzerType>(english(), std::move(options));
  workload.bytes = corpus.line_bytes;
  workload.items = corpus.lines.size();
  workload.pass = [&corpus, analyzer] {
    std::uint64_t count = 0;
    for (const std::string_view query : corpus.lines) {
      const auto analyzed = analyzer->analyze(query);
      benchmark::DoNotOptimize(analyzed.clauses.data());
      for (const auto& clause : analyzed.clauses) {
        count += clause.terms.size() + clause.alternatives.size();
      }
    }
    return count;
  };
  return workload;
}

// Rule preparation alone. The constructor takes its options by value, so
// each pass also copies the rule list; that copy is a few percent of
// analysing every match and rewrite text. The compiled rules are private,
// so the count is the number of rules handed over.
Workload construct_workload(const char* file) {
  Workload workload;
  const RuleSet& set = rule_set(file);
  workload.error = set.error;
  workload.bytes = set.text_bytes;
  workload.pass = [&set] {
    kq::QueryAnalysisOptions options;
    options.rewrites = set.rules;
    const kq::QueryAnalyzer analyzer(english(), std::move(options));
    benchmark::DoNotOptimize(&analyzer);
    return static_cast<std::uint64_t>(analyzer.options().rewrites.size());
  };
  return workload;
}

Workload loader_workload(const char* file) {
  Workload workload;
  const Corpus& corpus = rule_file(file);
  workload.error = corpus.error;
  workload.bytes = corpus.text.size();
  workload.pass = [&corpus] {
    std::vector<kq::RewriteDefinition> rules =
        kq::RewriteLoader().parse(corpus.text);
    benchmark::DoNotOptimize(rules.data());
    return static_cast<std::uint64_t>(rules.size());
  };
  return workload;
}

// Count: issues plus validated rules; items: rules, for rules/s.
Workload validate_workload(const char* file) {
  Workload workload;
  const RuleSet& set = rule_set(file);
  workload.error = set.error;
  workload.bytes = set.text_bytes;
  workload.items = set.rules.size();
  workload.pass = [&set] {
    static const kq::RewriteValidator validator(english());
    kq::RewriteValidationResult result = validator.validate(set.rules);
    benchmark::DoNotOptimize(result.issues.data());
    return static_cast<std::uint64_t>(result.issues.size() +
                                      result.rewrites.size());
  };
  return workload;
}

// Generated rule sets: the chain t1 -> t2; ...; tN -> tN+1 and the loop
// c1 -> c2; ...; cN -> c1.
const std::vector<kq::RewriteDefinition>& generated_rules(bool loop,
                                                          std::size_t n) {
  static std::map<std::pair<bool, std::size_t>,
                  std::vector<kq::RewriteDefinition>>
      cache;
  auto& rules = cache[{loop, n}];
  if (!rules.empty()) return rules;
  const char* prefix = loop ? "c" : "t";
  rules.reserve(n);
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t to = loop ? i % n + 1 : i + 1;
    std::string match(prefix);
    std::string rewrite(prefix);
    match.append(std::to_string(i));
    rewrite.append(std::to_string(to));
    rules.push_back(
        {std::move(match), std::move(rewrite), kq::RewriteKind::CANONICAL});
  }
  return rules;
}

// One query through a generated rule set; the count is the terms of its
// result plus the length of its first term, so a wrong result would show.
Workload generated_query_workload(bool loop, std::size_t n, std::string query) {
  Workload workload;
  kq::QueryAnalysisOptions options;
  options.rewrites = generated_rules(loop, n);
  auto analyzer =
      std::make_shared<const kq::QueryAnalyzer>(english(), std::move(options));
  workload.bytes = query.size();
  workload.items = 1;
  workload.pass = [analyzer, query] {
    const kq::AnalyzedQuery analyzed = analyzer->analyze(query);
    const auto& terms = analyzed.clauses.at(0).terms;
    return static_cast<std::uint64_t>(terms.size() + terms.at(0).size());
  };
  return workload;
}

// One query of `clauses` words of the queries corpus against a rule file.
Workload many_clauses_workload(const char* file, std::size_t clauses) {
  Workload workload;
  const RuleSet& set = rule_set(file);
  workload.error = set.error.empty() ? queries().error : set.error;
  if (!workload.error.empty()) return workload;
  std::string query;
  std::size_t added = 0;
  while (added < clauses) {
    for (const std::string_view line : queries().lines) {
      for (std::size_t i = 0; i < line.size() && added < clauses;) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i == start) continue;
        query.append(line.substr(start, i - start)).push_back(' ');
        ++added;
      }
      if (added == clauses) break;
    }
  }
  kq::QueryAnalysisOptions options;
  options.rewrites = set.rules;
  auto analyzer =
      std::make_shared<const kq::QueryAnalyzer>(english(), std::move(options));
  workload.bytes = query.size();
  workload.items = 1;
  workload.pass = [analyzer, query] {
    const kq::AnalyzedQuery analyzed = analyzer->analyze(query);
    std::uint64_t count = 0;
    for (const kq::AnalyzedClause& clause : analyzed.clauses) {
      count += clause.terms.size() + clause.alternatives.size();
    }
    return count;
  };
  return workload;
}

}  // namespace

void register_query_benchmarks() {
  const auto ms = benchmark::kMillisecond;
  add_benchmark("query_parse/queries", "clauses", [] {
    Workload workload = over_lines(queries(), parse_count);
    workload.items = queries().lines.size();  // queries/s
    return workload;
  })->Unit(benchmark::kMicrosecond);

  add_benchmark("query_analyze/no_rules", "terms_and_alternatives", [] {
    return analyze_workload(queries(), nullptr);
  })->Unit(ms);
  add_benchmark("query_analyze/rules_100", "terms_and_alternatives", [] {
    return analyze_workload(queries(), kRules100File);
  })->Unit(ms);
  add_benchmark("query_analyze/rules_10000", "terms_and_alternatives", [] {
    return analyze_workload(queries(), kRules10000File);
  })->Unit(ms);
  add_benchmark("query_analyze/rules_100000", "terms_and_alternatives", [] {
    return analyze_workload(queries(), kRules100000File);
  })->Unit(ms);
  // The span mode on the same queries: its cost at 100,000 rules against
  // 100 rules, and against the whole-clause mode.
  add_benchmark("query_spans/no_rules", "terms_and_alternatives", [] {
    return analyze_workload<kq::SpanQueryAnalyzer>(queries(), nullptr);
  })->Unit(ms);
  add_benchmark("query_spans/rules_100", "terms_and_alternatives", [] {
    return analyze_workload<kq::SpanQueryAnalyzer>(queries(), kRules100File);
  })->Unit(ms);
  add_benchmark("query_spans/rules_100000", "terms_and_alternatives", [] {
    return analyze_workload<kq::SpanQueryAnalyzer>(queries(),
                                                     kRules100000File);
  })->Unit(ms);
  // The same queries as the 100,000-rule case: the growth from 10,000 to
  // 100,000 rules on identical input.
  add_benchmark(
      "query_analyze/rules_10000_first_1000_queries", "terms_and_alternatives",
      [] { return analyze_workload(first_queries(), kRules10000File); })
      ->Unit(ms);
  add_benchmark(
      "query_analyze/rules_100000_first_1000_queries", "terms_and_alternatives",
      [] { return analyze_workload(first_queries(), kRules100000File); })
      ->Unit(ms);

  struct NamedRules {
    const char* name;
    const char* file;
  };
  for (const NamedRules rules :
       {NamedRules{"rules_100", kRules100File},
        NamedRules{"rules_10000", kRules10000File},
        NamedRules{"rules_100000", kRules100000File}}) {
    add_benchmark(std::string("query_analyzer_construct/") + rules.name,
                  "rules",
                  [file = rules.file] { return construct_workload(file); })
        ->Unit(ms);
  }

  add_benchmark("rewrite_loader_parse/rules_100000", "rules", [] {
    return loader_workload(kRules100000File);
  })->Unit(ms);

  add_benchmark("rewrite_validate/rules_10000", "issues_and_rewrites", [] {
    return validate_workload(kRules10000File);
  })->Unit(ms);
  add_benchmark("rewrite_validate/rules_100000", "issues_and_rewrites", [] {
    return validate_workload(kRules100000File);
  })->Unit(ms);

  // Very large rule sets: a million-rule chain (the query t1 is rewritten a
  // million times over), a query entering a 100,000-rule loop, and a query
  // of 100,000 clauses.
  constexpr std::size_t kChain = 1000000;
  add_benchmark(
      "query_scale/chain_1000000_construct", "rules",
      [] {
        Workload workload;
        workload.items = kChain;
        workload.pass = [] {
          kq::QueryAnalysisOptions options;
          options.rewrites = generated_rules(false, kChain);
          const kq::QueryAnalyzer analyzer(english(), std::move(options));
          benchmark::DoNotOptimize(&analyzer);
          return static_cast<std::uint64_t>(analyzer.options().rewrites.size());
        };
        return workload;
      })
      ->Unit(ms)
      ->Iterations(1);
  add_benchmark("query_scale/chain_1000000_validate", "issues_and_rewrites",
                [] {
                  Workload workload;
                  workload.items = kChain;
                  workload.pass = [] {
                    const kq::RewriteValidator validator(english());
                    const kq::RewriteValidationResult result =
                        validator.validate(generated_rules(false, kChain));
                    return static_cast<std::uint64_t>(result.issues.size() +
                                                      result.rewrites.size());
                  };
                  return workload;
                })
      ->Unit(ms)
      ->Iterations(1);
  add_benchmark("query_scale/chain_1000000_query_t1", "terms", [] {
    return generated_query_workload(false, kChain, "t1");
  })->Unit(benchmark::kMicrosecond);
  add_benchmark("query_scale/loop_100000_query_c1", "terms", [] {
    return generated_query_workload(true, 100000, "c1");
  })->Unit(benchmark::kMicrosecond);
  add_benchmark("query_scale/clauses_100000_rules_10000",
                "terms_and_alternatives",
                [] { return many_clauses_workload(kRules10000File, 100000); })
      ->Unit(ms);
}

}  // namespace kestrune_bench
