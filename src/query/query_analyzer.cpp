// Copyright kestrune authors.

#include "kestrune/query/query_analyzer.h"

#include <cstddef>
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

namespace {

detail::RuleScanEntry scan_entry(const std::vector<std::string>& terms,
                                 std::size_t rule) {
  detail::RuleScanEntry entry;
  entry.rule = rule;
  entry.term_count = terms.size();
  if (!terms.empty()) {
    entry.first_length = terms.front().size();
    if (!terms.front().empty()) {
      entry.first_byte = static_cast<unsigned char>(terms.front().front());
    }
  }
  return entry;
}

// Whether the rule can match the list, from the scan entries alone.
bool may_match(const detail::RuleScanEntry& rule,
               const detail::RuleScanEntry& list) {
  return rule.term_count == list.term_count &&
         rule.first_length == list.first_length &&
         rule.first_byte == list.first_byte;
}

}  // namespace

QueryAnalyzer::QueryAnalyzer(const Analyzer& analyzer,
                             QueryAnalysisOptions options)
    : analyzer_(&analyzer), options_(std::move(options)) {
  compiled_.reserve(options_.rewrites.size());
  for (std::size_t i = 0; i < options_.rewrites.size(); ++i) {
    const RewriteDefinition& rule = options_.rewrites[i];
    detail::PreparedRewrite prepared{i, rule, {}, {}};
    prepared.analyzed_match_terms = analyzer_->analyze_terms(rule.match);
    prepared.analyzed_rewrite_terms = analyzer_->analyze_terms(rule.rewrite);
    if (prepared.analyzed_match_terms.empty() ||
        prepared.analyzed_rewrite_terms.empty()) {
      continue;
    }
    auto& scan = rule.kind == RewriteKind::CANONICAL ? canonical_scan_
                                                     : alternative_scan_;
    scan.push_back(scan_entry(prepared.analyzed_match_terms, compiled_.size()));
    compiled_.push_back({std::move(prepared.analyzed_match_terms),
                         std::move(prepared.analyzed_rewrite_terms),
                         rule.kind});
  }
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
    clause.terms = canonicalize(analyzer_->analyze_terms(parsed.text));
    clause.text = std::move(parsed.text);
    append_rewrite_alternatives(clause);
    result.clauses.push_back(std::move(clause));
  }
  return result;
}

std::vector<std::string> QueryAnalyzer::apply_canonical_rewrites(
    const std::vector<std::string>& terms) const {
  return canonicalize(terms);
}

std::vector<std::string> QueryAnalyzer::canonicalize(
    std::vector<std::string> terms) const {
  if (terms.empty()) return terms;
  // The first canonical rule, in rule order, that matches the whole list and
  // would change it.
  const auto next_rule = [this](const std::vector<std::string>& list)
      -> const detail::CompiledRewrite* {
    const detail::RuleScanEntry key = scan_entry(list, 0);
    for (const detail::RuleScanEntry& entry : canonical_scan_) {
      if (!may_match(entry, key)) continue;
      const detail::CompiledRewrite& rule = compiled_[entry.rule];
      if (rule.match_terms == list && rule.rewrite_terms != list) return &rule;
    }
    return nullptr;
  };
  const detail::CompiledRewrite* applies = next_rule(terms);
  if (applies == nullptr) return terms;

  // Each pass is a function of the current list alone, so once a list comes
  // back the remaining passes repeat that cycle: the list the pass limit
  // stops at is picked by arithmetic instead of scanning the rules up to
  // N more times (N^2 rule comparisons for a two-rule cycle among N rules).
  // states[k] is the list after k passes.
  const std::size_t limit = compiled_.size();
  std::vector<const std::vector<std::string>*> states{&terms};
  for (std::size_t pass = 0; pass < limit; ++pass) {
    const detail::CompiledRewrite* rule =
        pass == 0 ? applies : next_rule(*states.back());
    if (rule == nullptr) break;
    if (pass + 1 == limit) return rule->rewrite_terms;
    const std::vector<std::string>& next = rule->rewrite_terms;
    for (std::size_t k = 0; k < states.size(); ++k) {
      if (states[k] == &next || *states[k] == next) {
        const std::size_t period = states.size() - k;
        return *states[k + (limit - k) % period];
      }
    }
    states.push_back(&next);
  }
  return *states.back();
}

void QueryAnalyzer::append_rewrite_alternatives(AnalyzedClause& clause) const {
  if (clause.terms.empty()) return;
  const bool dedupe = options_.deduplicate_alternatives;
  const detail::RuleScanEntry key = scan_entry(clause.terms, 0);
  for (const detail::RuleScanEntry& entry : alternative_scan_) {
    if (!may_match(entry, key)) continue;
    const detail::CompiledRewrite& rule = compiled_[entry.rule];
    if (rule.match_terms != clause.terms) continue;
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
  }
}

}  // namespace kestrune::query
