// Copyright kestrune authors.

#include "kestrune/query/query_analyzer.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace kestrune::query {
namespace detail {

std::string terms_key(const std::vector<std::string>& terms) {
  std::size_t size = terms.size();
  for (const std::string& term : terms) size += term.size();
  std::string key;
  key.reserve(size);
  for (const std::string& term : terms) {
    key.push_back('\x1F');
    key.append(term);
  }
  return key;
}

}  // namespace detail

QueryAnalyzer::QueryAnalyzer(const Analyzer& analyzer,
                             QueryAnalysisOptions options)
    : analyzer_(&analyzer), options_(std::move(options)) {
  std::vector<detail::CompiledRewrite> compiled;
  std::vector<std::uint64_t> source;
  compiled.reserve(options_.rewrites.size());
  source.reserve(options_.rewrites.size());
  for (std::size_t i = 0; i < options_.rewrites.size(); ++i) {
    const RewriteDefinition& rule = options_.rewrites[i];
    std::vector<std::string> match = analyzer_->analyze_terms(rule.match);
    std::vector<std::string> rewrite = analyzer_->analyze_terms(rule.rewrite);
    if (match.empty() || rewrite.empty()) continue;
    compiled.push_back({std::move(match), std::move(rewrite), rule.kind});
    source.push_back(i);
  }
  rules_ = detail::RuleIndex(std::move(compiled), std::move(source));
}

ParsedQuery QueryAnalyzer::parse(std::string_view text) const {
  return parser_.parse(text);
}

AnalyzedQuery QueryAnalyzer::analyze(const ParsedQuery& query) const {
  return analyze_owned(query);
}

AnalyzedQuery QueryAnalyzer::analyze(std::string_view text) const {
  return analyze_owned(parse(text));
}

// Takes the parsed query by value so that a query parsed here hands its
// strings over instead of having them copied.
AnalyzedQuery QueryAnalyzer::analyze_owned(ParsedQuery query) const {
  AnalyzedQuery result;
  result.text = std::move(query.text);
  result.clauses.reserve(query.clauses.size());
  for (ParsedClause& parsed : query.clauses) {
    AnalyzedClause clause;
    clause.occur = parsed.occur;
    clause.quoted = parsed.quoted;
    clause.terms = analyzer_->analyze_terms(parsed.text);
    clause.text = std::move(parsed.text);
    rewrite_clause(clause);
    result.clauses.push_back(std::move(clause));
  }
  return result;
}

// Canonical rewriting and alternatives with one index lookup: the entry of
// a canonical result is known in advance.
void QueryAnalyzer::rewrite_clause(AnalyzedClause& clause) const {
  if (clause.terms.empty()) return;
  std::size_t entry = rules_.find(clause.terms);
  if (entry == detail::RuleIndex::npos) return;
  const std::size_t node = rules_.entry(entry).node;
  if (node != detail::RuleIndex::npos) {
    clause.terms = rules_.canonical_result(node);
    entry = rules_.node(node).result_entry;
  }
  append_alternatives(entry, clause);
}

std::vector<std::string> QueryAnalyzer::apply_canonical_rewrites(
    const std::vector<std::string>& terms) const {
  return canonicalize(terms);
}

std::vector<std::string> QueryAnalyzer::canonicalize(
    std::vector<std::string> terms) const {
  if (terms.empty()) return terms;
  const std::size_t entry = rules_.find(terms);
  if (entry == detail::RuleIndex::npos) return terms;
  const std::size_t node = rules_.entry(entry).node;
  if (node == detail::RuleIndex::npos) return terms;
  return rules_.canonical_result(node);
}

void QueryAnalyzer::append_rewrite_alternatives(AnalyzedClause& clause) const {
  if (clause.terms.empty()) return;
  append_alternatives(rules_.find(clause.terms), clause);
}

// `entry` is the index entry of clause.terms, or npos. With `rules`, the
// rule of every alternative appended is appended there.
void QueryAnalyzer::append_alternatives(
    std::size_t entry, AnalyzedClause& clause,
    std::vector<std::uint64_t>* rules) const {
  if (entry == detail::RuleIndex::npos) return;
  const bool dedupe = options_.deduplicate_alternatives;
  for (const std::size_t index : rules_.alternatives(entry)) {
    const detail::CompiledRewrite& rule = rules_.rules()[index];
    if (dedupe) {
      if (rule.rewrite_terms == clause.terms) continue;
      bool present = false;
      for (const AnalyzedAlternative& alternative : clause.alternatives) {
        if (alternative.terms == rule.rewrite_terms) {
          present = true;
          break;
        }
      }
      if (present) continue;
    }
    clause.alternatives.push_back({rule.rewrite_terms, rule.kind});
    if (rules != nullptr) rules->push_back(rules_.source(index));
  }
}

QueryTrace QueryAnalyzer::trace(std::string_view text) const {
  return trace(parse(text));
}

QueryTrace QueryAnalyzer::trace(const ParsedQuery& query) const {
  QueryTrace result;
  result.query.text = query.text;
  result.query.clauses.reserve(query.clauses.size());
  result.clauses.reserve(query.clauses.size());
  for (const ParsedClause& parsed : query.clauses) {
    AnalyzedClause clause{parsed.occur, parsed.text, parsed.quoted,
                          analyzer_->analyze_terms(parsed.text), {}};
    ClauseTrace trace;
    trace.analyzed_terms = clause.terms;
    std::size_t entry = clause.terms.empty()
                            ? detail::RuleIndex::npos
                            : rules_.find(clause.terms);
    const std::size_t start = entry == detail::RuleIndex::npos
                                  ? detail::RuleIndex::npos
                                  : rules_.entry(entry).node;
    if (start != detail::RuleIndex::npos) {
      const detail::RuleIndex::CanonicalNode& first = rules_.node(start);
      std::size_t at = start;
      for (std::size_t k = 0; k < first.steps; ++k) {
        const detail::RuleIndex::CanonicalNode& node = rules_.node(at);
        const detail::CompiledRewrite& rule = rules_.rules()[node.rule];
        trace.steps.push_back(
            {rules_.source(node.rule), rule.match_terms, rule.rewrite_terms});
        at = node.next;
      }
      trace.passes = first.steps;
      if (first.period != 0) {
        trace.end = CanonicalEnd::PASS_LIMIT;
        trace.passes = rules_.rules().size();
        trace.cycle_length = first.period;
      }
      clause.terms = rules_.canonical_result(start);
      entry = first.result_entry;
    }
    if (!clause.terms.empty()) {
      append_alternatives(entry, clause, &trace.alternative_rules);
    }
    result.query.clauses.push_back(std::move(clause));
    result.clauses.push_back(std::move(trace));
  }
  return result;
}

}  // namespace kestrune::query
