// Copyright kestrune authors.

#include "kestrune/query/query_analyzer.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "canonical_trace.h"

namespace kestrune::query {
namespace detail {

// Turns query text into clauses of analyzed terms and applies the rewrite rules to them. The
// parser splits the text, the analyzer turns a clause's text into terms, and the rule index looks
// up that term list. The entry found is carried through canonical rewriting, which updates it
// together with the terms, and then selects the alternatives. Tracing follows the same path on
// copies and also records the walk. The key built here puts 0x1F before each term, so an empty
// list and a list holding one empty term get different keys.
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

// The analyzer is kept by pointer and must outlive this object. The rules are built from the
// options_ member because the parameter has been moved from by then, so options_ has to be
// declared before rules_.
QueryAnalyzer::QueryAnalyzer(const Analyzer& analyzer,
                             QueryAnalysisOptions options)
    : analyzer_(&analyzer),
      options_(std::move(options)),
      rules_(analyzer, options_.rewrites) {}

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
    // Terms must be taken before the next statement moves the text away.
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
  std::size_t entry = rules_.find(clause.terms);
  if (entry == detail::RuleIndex::npos) return;
  rules_.rewrite(entry, clause.terms);
  // The canonical result may itself match no rule, and then there are no alternatives to add.
  if (entry == detail::RuleIndex::npos) return;
  rules_.append_alternatives(entry, options_.deduplicate_alternatives, 0,
                             clause.alternatives, nullptr);
}

std::vector<std::string> QueryAnalyzer::apply_canonical_rewrites(
    const std::vector<std::string>& terms) const {
  std::vector<std::string> result = terms;
  std::size_t entry = rules_.find(result);
  if (entry != detail::RuleIndex::npos) rules_.rewrite(entry, result);
  return result;
}

// Looks up the clause's terms as they stand, without canonical rewriting, and adds to the
// alternatives already there.
void QueryAnalyzer::append_rewrite_alternatives(AnalyzedClause& clause) const {
  const std::size_t entry = rules_.find(clause.terms);
  if (entry == detail::RuleIndex::npos) return;
  rules_.append_alternatives(entry, options_.deduplicate_alternatives,
                             clause.alternatives.size(), clause.alternatives,
                             nullptr);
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
    AnalyzedClause clause{parsed.occur,
                          parsed.text,
                          parsed.quoted,
                          analyzer_->analyze_terms(parsed.text),
                          {}};
    ClauseTrace trace;
    // Copied now because rewrite() below replaces the clause's terms.
    trace.analyzed_terms = clause.terms;
    std::size_t entry = rules_.find(clause.terms);
    if (entry != detail::RuleIndex::npos) {
      // The walk needs the entry of the original terms, so it is traced before rewrite() moves the
      // entry on.
      detail::WalkTrace walk = detail::trace_walk(rules_, entry);
      trace.steps = std::move(walk.steps);
      trace.end = walk.end;
      trace.passes = walk.passes;
      trace.cycle_length = walk.cycle_length;
      rules_.rewrite(entry, clause.terms);
    }
    if (entry != detail::RuleIndex::npos) {
      rules_.append_alternatives(entry, options_.deduplicate_alternatives, 0,
                                 clause.alternatives, &trace.alternative_rules);
    }
    // Both lists grow together: clause i of the query belongs to trace i.
    result.query.clauses.push_back(std::move(clause));
    result.clauses.push_back(std::move(trace));
  }
  return result;
}

}  // namespace kestrune::query
