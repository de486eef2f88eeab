// Copyright kestrune authors.
//
// SpanQueryAnalyzer: queries as people type them. Beside QueryAnalyzer,
// whose rules fire only on whole clauses, it
//
// - matches rules on runs of plain words (adjacent unquoted clauses without
//   "+" or "-"), leftmost-longest: at each word, the longest span of words
//   whose terms, concatenated, equal the match terms of a rule of any kind
//   becomes one clause, rewritten as QueryAnalyzer rewrites a whole clause;
//   words that start no such span stay clauses of their own;
// - rewrites the leftmost-longest sub-spans of a phrase's terms that
//   canonical rules change (alternatives still need the whole list);
// - gives every term its position increment, as Analyzer::analyze does;
// - reads "a b"~N as a phrase with slop N and word* as a prefix clause;
// - reports each clause's words and byte range in the query.
//
//   kestrune::query::SpanQueryAnalyzer spans(english, options);
//   auto q = spans.analyze("cheap new york hotels");
//   // with "new york -> nyc": clauses cheap, new york (terms {"nyc"},
//   // words 1 to 2, bytes 6 to 14), hotels

#ifndef KESTRUNE_QUERY_SPAN_QUERY_H_
#define KESTRUNE_QUERY_SPAN_QUERY_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/analyzer.h"
#include "kestrune/query/query_analyzer.h"
#include "kestrune/query/types.h"

namespace kestrune::query {

// One clause of a span-mode query.
//
// Words are the query's white-space separated pieces in order, a phrase
// counting the pieces between its quotes (one when it holds none); a
// "~N" after a phrase and "+"/"-" prefixes are no words. A lone "*" is a
// word that makes no clause.
struct SpanClause {
  ClauseOccur occur = ClauseOccur::SHOULD;
  // For a span of words: the query's bytes from its first word to its last,
  // white space between them as typed; for a phrase, the bytes between the
  // quotes; for a prefix clause, the word with its "*".
  std::string text;
  bool quoted = false;
  std::vector<std::string> terms;  // after canonical rewriting
  // One per term: as analyze gives them for the clause's text (stop-word
  // gaps kept); terms a rule produced take those of the rule's rewrite
  // text, the first one adding the gap before the terms it replaced.
  std::vector<std::uint64_t> increments;
  std::vector<AnalyzedAlternative> alternatives;
  std::uint64_t first_word = 0;
  std::uint64_t last_word = 0;
  // The clause as written, prefix, quotes and "~N" included: bytes
  // [start, end) of the query text.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::optional<std::uint64_t> slop;  // "a b"~N: N
  // word*: one term, the word normalized (not stemmed, not stop-filtered),
  // never rewritten; the application matches it as a prefix.
  bool prefix = false;

  friend bool operator==(const SpanClause&, const SpanClause&) = default;
};

struct SpanQuery {
  std::string text;
  std::vector<SpanClause> clauses;

  friend bool operator==(const SpanQuery&, const SpanQuery&) = default;
};

// A canonical walk on some of a clause's terms: the words they came from,
// the terms before and after, and its passes as QueryAnalyzer::trace gives
// them for a whole clause.
struct SpanRewrite {
  std::uint64_t first_word = 0;
  std::uint64_t last_word = 0;
  std::vector<std::string> before;
  std::vector<std::string> after;
  std::vector<CanonicalStep> steps;
  CanonicalEnd end = CanonicalEnd::NO_RULE;
  std::uint64_t passes = 0;
  std::uint64_t cycle_length = 0;

  friend bool operator==(const SpanRewrite&, const SpanRewrite&) = default;
};

struct SpanClauseTrace {
  std::vector<std::string> analyzed_terms;  // before canonical rewriting
  // The rule whose match terms made the span, for a span of words (the
  // first in rule order), or none.
  std::optional<std::uint64_t> span_rule;
  std::vector<SpanRewrite> rewrites;  // left to right
  // The rule that produced each alternative, in order.
  std::vector<std::uint64_t> alternative_rules;

  friend bool operator==(const SpanClauseTrace&,
                         const SpanClauseTrace&) = default;
};

struct SpanQueryTrace {
  SpanQuery query;                       // exactly what analyze gives
  std::vector<SpanClauseTrace> clauses;  // one per clause of query

  friend bool operator==(const SpanQueryTrace&,
                         const SpanQueryTrace&) = default;
};

namespace detail {
struct SpanRules;
}

// Immutable after construction; copies share their compiled rules. analyze
// may run on one object from several threads as far as its analyzer allows.
class SpanQueryAnalyzer {
 public:
  // Analyses every rule as QueryAnalyzer does (rules where either text gives
  // no terms are dropped). The analyzer must outlive this object.
  SpanQueryAnalyzer(const Analyzer& analyzer, QueryAnalysisOptions options);

  const QueryAnalysisOptions& options() const;

  SpanQuery analyze(std::string_view text) const;
  SpanQueryTrace trace(std::string_view text) const;

 private:
  const Analyzer* analyzer_;
  std::shared_ptr<const detail::SpanRules> rules_;
};

}  // namespace kestrune::query

#endif  // KESTRUNE_QUERY_SPAN_QUERY_H_
