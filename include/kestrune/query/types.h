// Copyright kestrune authors.
//
// The records passed between the query stages: a parsed query, rewrite rules
// in source form, the options of a query analyzer and its analysed output.
//
//   kestrune::query::RewriteDefinition rule{"nyc", "new york",
//                                           kestrune::query::RewriteKind::CANONICAL};
//   kestrune::query::QueryAnalysisOptions options;
//   options.rewrites.push_back(rule);
//
// Plain aggregates: public fields in a fixed order, no invariants, owning
// every string and list. Strings are UTF-8.

#ifndef KESTRUNE_QUERY_TYPES_H_
#define KESTRUNE_QUERY_TYPES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::query {

// How a clause takes part in a query; from its "+" or "-" prefix.
enum class ClauseOccur : std::int32_t {
  SHOULD = 0,    // no prefix
  MUST = 1,      // "+"
  MUST_NOT = 2,  // "-"
};

// What a rewrite rule does. EQUIVALENT and EXPANSION both add an alternative
// of their kind; only the validator tells them apart.
enum class RewriteKind : std::int32_t {
  CANONICAL = 0,   // "->": replaces the clause's terms
  EQUIVALENT = 1,  // "=>"
  EXPANSION = 2,   // "~>"
};

struct ParsedClause {
  ClauseOccur occur = ClauseOccur::SHOULD;
  // A word's bytes after the prefix, or a phrase's bytes between the quotes
  // (untrimmed). Never empty in parser output.
  std::string text;
  bool quoted = false;

  friend bool operator==(const ParsedClause&, const ParsedClause&) = default;
};

struct ParsedQuery {
  std::string text;  // the query exactly as given
  std::vector<ParsedClause> clauses;

  friend bool operator==(const ParsedQuery&, const ParsedQuery&) = default;
};

struct RewriteDefinition {
  std::string match;    // text whose analysed terms trigger the rule
  std::string rewrite;  // text whose analysed terms replace or are added
  RewriteKind kind = RewriteKind::EQUIVALENT;  // not the first enumerator

  friend bool operator==(const RewriteDefinition&,
                         const RewriteDefinition&) = default;
};

struct QueryAnalysisOptions {
  // Order matters: earlier canonical rules win, alternatives follow rule
  // order.
  std::vector<RewriteDefinition> rewrites;
  // Skip an alternative equal to the clause's terms or to one already added.
  bool deduplicate_alternatives = true;

  friend bool operator==(const QueryAnalysisOptions&,
                         const QueryAnalysisOptions&) = default;
};

struct AnalyzedAlternative {
  std::vector<std::string> terms;
  RewriteKind kind = RewriteKind::EQUIVALENT;  // never CANONICAL from analyze

  friend bool operator==(const AnalyzedAlternative&,
                         const AnalyzedAlternative&) = default;
};

struct AnalyzedClause {
  ClauseOccur occur = ClauseOccur::SHOULD;
  std::string text;  // the clause text before analysis
  bool quoted = false;
  std::vector<std::string> terms;  // after canonical rewriting; may be empty
  std::vector<AnalyzedAlternative> alternatives;  // in rule order

  friend bool operator==(const AnalyzedClause&,
                         const AnalyzedClause&) = default;
};

struct AnalyzedQuery {
  std::string text;
  std::vector<AnalyzedClause> clauses;  // one per parsed clause, same order

  friend bool operator==(const AnalyzedQuery&, const AnalyzedQuery&) = default;
};

}  // namespace kestrune::query

#endif  // KESTRUNE_QUERY_TYPES_H_
