// Copyright kestrune authors.
//
// QueryAnalyzer: parses a query, analyses each clause, applies canonical
// rewrite rules and attaches equivalence and expansion alternatives.
//
//   kestrune::EnglishAnalyzer english;
//   kestrune::query::QueryAnalysisOptions options;
//   options.rewrites = kestrune::query::RewriteLoader().parse(
//       "nyc -> new york; new york => big apple;");
//   kestrune::query::QueryAnalyzer analyzer(english, options);
//   auto q = analyzer.analyze("+nyc hotels");
//   // q.clauses[0]: MUST, terms {"new", "york"},
//   //               alternatives {{"big", "appl"}, EQUIVALENT}
//
// Rules match whole term lists, never parts of one, and never across
// clauses. Rule texts are analysed once, at construction, with the same
// analyzer as queries.

#ifndef KESTRUNE_QUERY_QUERY_ANALYZER_H_
#define KESTRUNE_QUERY_QUERY_ANALYZER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/analyzer.h"
#include "kestrune/query/query_parser.h"
#include "kestrune/query/rule_index.h"
#include "kestrune/query/types.h"

namespace kestrune::query {

namespace detail {

// A rule with its analysed terms; built by the query analyzer and the
// validator alike.
struct PreparedRewrite {
  std::uint64_t rule_index = 0;  // position in QueryAnalysisOptions.rewrites
  RewriteDefinition definition;
  std::vector<std::string> analyzed_match_terms;
  std::vector<std::string> analyzed_rewrite_terms;
};

// A term list as one byte string: 0x1F before every term. {} -> "",
// {""} -> "\x1F", {"a", "bc"} -> "\x1F" "a\x1F" "bc". Lists without 0x1F
// bytes (analysed terms have none) are equal exactly when their keys are.
std::string terms_key(const std::vector<std::string>& terms);

}  // namespace detail

// How canonical rewriting of a clause ended.
enum class CanonicalEnd : std::int32_t {
  NO_RULE = 0,     // no canonical rule changes the last list
  PASS_LIMIT = 1,  // the list came back (a cycle); the pass limit ended it
};

// One canonical pass: the rule that applied and the lists around it.
struct CanonicalStep {
  std::uint64_t rule_index = 0;  // position in QueryAnalysisOptions.rewrites
  std::vector<std::string> before;
  std::vector<std::string> after;

  friend bool operator==(const CanonicalStep&, const CanonicalStep&) = default;
};

// Why one clause came out as it did.
struct ClauseTrace {
  std::vector<std::string> analyzed_terms;  // before canonical rewriting
  // The passes in order, up to and including the one that brings back a
  // list seen before; with PASS_LIMIT the remaining passes go round that
  // cycle, so they are not listed.
  std::vector<CanonicalStep> steps;
  CanonicalEnd end = CanonicalEnd::NO_RULE;
  std::uint64_t passes = 0;        // passes made: steps, or the pass limit
  std::uint64_t cycle_length = 0;  // rules in the cycle; 0 without one
  // The rule that produced each of the clause's alternatives, in order.
  std::vector<std::uint64_t> alternative_rules;

  friend bool operator==(const ClauseTrace&, const ClauseTrace&) = default;
};

struct QueryTrace {
  AnalyzedQuery query;               // exactly what analyze gives
  std::vector<ClauseTrace> clauses;  // one per clause of query

  friend bool operator==(const QueryTrace&, const QueryTrace&) = default;
};

// Immutable after construction; parse and analyze may run on one object from
// several threads as far as its analyzer allows (EnglishAnalyzer does).
class QueryAnalyzer {
 public:
  // Analyses every rule's match and rewrite text; rules where either gives
  // no terms are dropped silently (the validator reports them). Analyzer
  // exceptions end construction. The analyzer must outlive this object.
  QueryAnalyzer(const Analyzer& analyzer, QueryAnalysisOptions options);

  // The options as given, rule texts as written.
  const QueryAnalysisOptions& options() const { return options_; }

  ParsedQuery parse(std::string_view text) const;

  // One analysed clause per parsed clause, in order, even when its terms
  // are empty: terms = apply_canonical_rewrites(analyze_terms(text)), then
  // append_rewrite_alternatives. occur and quoted are carried through.
  AnalyzedQuery analyze(const ParsedQuery& query) const;
  AnalyzedQuery analyze(std::string_view text) const;

  // As analyze, with how each clause got its terms and alternatives.
  QueryTrace trace(const ParsedQuery& query) const;
  QueryTrace trace(std::string_view text) const;

  // Repeatedly replaces the whole list by the rewrite terms of the first
  // CANONICAL rule whose match terms equal it (skipping rules that would not
  // change it), at most as many times as there are compiled rules of all
  // kinds. So chains are followed and cycles end after that many steps.
  std::vector<std::string> apply_canonical_rewrites(
      const std::vector<std::string>& terms) const;

  // Appends, in rule order, the rewrite terms of every EQUIVALENT or
  // EXPANSION rule whose match terms equal clause.terms. With deduplication
  // on, skips terms equal to clause.terms or to any alternative already in
  // clause.alternatives (the first one keeps its kind). Nothing for a clause
  // without terms.
  void append_rewrite_alternatives(AnalyzedClause& clause) const;

 private:
  AnalyzedQuery analyze_owned(ParsedQuery query) const;
  void rewrite_clause(AnalyzedClause& clause) const;

  const Analyzer* analyzer_;
  QueryAnalysisOptions options_;
  QueryParser parser_;
  detail::RuleIndex rules_;
};

}  // namespace kestrune::query

#endif  // KESTRUNE_QUERY_QUERY_ANALYZER_H_
