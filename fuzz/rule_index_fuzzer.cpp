// Copyright kestrune authors.
//
// The query analyzer's rule index against a plain scan of the rules: for
// every input list, canonical rewriting (the first canonical rule in rule
// order that changes the list, pass after pass, at most as many passes as
// there are rules) and the alternatives (every matching rule in rule order,
// deduplicated when asked, also after alternatives the clause already
// held) come out the same, and the trace replays the scan step by step.
//
// Input: one byte of options (bit 0: deduplication), then one rule a line,
// "match|rewrite", its kind cycling through the three (raw_rules), a line
// "%%", then one list to look up a line. A transparent analyzer (ASCII
// lower-casing, split at white space, "the" dropped) keeps the rules' terms
// close to their text, so that chains, cycles and duplicate keys are common.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "kestrune/query/query_analyzer.h"
#include "kestrune/query/types.h"
#include "query_fuzz_util.h"
#include "query_test_util.h"

using kestrune::fuzz::bit;
using kestrune::fuzz::Input;
namespace q = kestrune::query;
using Terms = std::vector<std::string>;

namespace {

struct Rule {
  Terms match;
  Terms rewrite;
  q::RewriteKind kind;
  std::uint64_t index;
};

const Rule* first_change(const std::vector<Rule>& rules, const Terms& list) {
  for (const Rule& rule : rules) {
    if (rule.kind == q::RewriteKind::CANONICAL && rule.match == list &&
        rule.rewrite != list) {
      return &rule;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // The scan is quadratic in the rules; keep inputs small enough to run
  // fast.
  if (size > 4096) return 0;
  Input input(data, size);
  const std::uint8_t options_byte = input.take_byte();
  static const kestrune::SimpleAnalyzer analyzer;

  q::QueryAnalysisOptions options;
  options.deduplicate_alternatives = bit(options_byte, 0);
  options.rewrites = kestrune::fuzz::raw_rules(input.take_until("\n%%\n"));
  std::vector<Rule> rules;
  for (std::uint64_t i = 0; i < options.rewrites.size(); ++i) {
    const q::RewriteDefinition& r = options.rewrites[i];
    Rule rule{analyzer.analyze_terms(r.match),
              analyzer.analyze_terms(r.rewrite), r.kind, i};
    if (!rule.match.empty() && !rule.rewrite.empty()) rules.push_back(rule);
  }
  const q::QueryAnalyzer index(analyzer, options);

  std::string_view lists = input.rest();
  while (true) {
    const std::size_t end = lists.find('\n');
    const Terms terms = analyzer.analyze_terms(lists.substr(0, end));

    // Canonical rewriting, pass by pass.
    Terms current = terms;
    std::vector<const Rule*> applied;
    if (!current.empty()) {
      for (std::size_t pass = 0; pass < rules.size(); ++pass) {
        const Rule* rule = first_change(rules, current);
        if (rule == nullptr) break;
        applied.push_back(rule);
        current = rule->rewrite;
      }
    }
    KESTRUNE_FUZZ_CHECK(index.apply_canonical_rewrites(terms) == current);

    // Alternatives of the rewritten list.
    q::AnalyzedClause clause{q::ClauseOccur::SHOULD, "", false, current, {}};
    index.append_rewrite_alternatives(clause);
    std::vector<q::AnalyzedAlternative> expected;
    std::vector<std::uint64_t> expected_rules;
    if (!current.empty()) {
      for (const Rule& rule : rules) {
        if (rule.kind == q::RewriteKind::CANONICAL || rule.match != current) {
          continue;
        }
        bool skip = false;
        if (options.deduplicate_alternatives) {
          skip = rule.rewrite == current;
          for (const q::AnalyzedAlternative& a : expected) {
            skip = skip || a.terms == rule.rewrite;
          }
        }
        if (!skip) {
          expected.push_back({rule.rewrite, rule.kind});
          expected_rules.push_back(rule.index);
        }
      }
    }
    KESTRUNE_FUZZ_CHECK(clause.alternatives == expected);

    // The same after alternatives the clause already held: the rewrite
    // terms of every other rule, so some are held, some duplicated.
    q::AnalyzedClause held{q::ClauseOccur::SHOULD, "", false, current, {}};
    for (std::size_t r = 0; r < rules.size(); r += 2) {
      held.alternatives.push_back(
          {rules[r].rewrite, q::RewriteKind::EXPANSION});
    }
    std::vector<q::AnalyzedAlternative> expected_held = held.alternatives;
    if (!current.empty()) {
      for (const Rule& rule : rules) {
        if (rule.kind == q::RewriteKind::CANONICAL || rule.match != current) {
          continue;
        }
        bool skip = false;
        if (options.deduplicate_alternatives) {
          skip = rule.rewrite == current;
          for (const q::AnalyzedAlternative& a : expected_held) {
            skip = skip || a.terms == rule.rewrite;
          }
        }
        if (!skip) expected_held.push_back({rule.rewrite, rule.kind});
      }
    }
    index.append_rewrite_alternatives(held);
    KESTRUNE_FUZZ_CHECK(held.alternatives == expected_held);

    // The trace of the same list as a one-clause query: its steps are the
    // scan's first passes, up to the first list seen twice.
    q::ParsedQuery query;
    query.clauses.push_back(
        {q::ClauseOccur::SHOULD, std::string(lists.substr(0, end)), true});
    const q::QueryTrace trace = index.trace(query);
    const q::ClauseTrace& t = trace.clauses.at(0);
    KESTRUNE_FUZZ_CHECK(trace.query.clauses.at(0).terms == current);
    KESTRUNE_FUZZ_CHECK(t.analyzed_terms == terms);
    KESTRUNE_FUZZ_CHECK(t.alternative_rules == expected_rules);
    KESTRUNE_FUZZ_CHECK(t.steps.size() <= applied.size());
    for (std::size_t k = 0; k < t.steps.size(); ++k) {
      KESTRUNE_FUZZ_CHECK(t.steps[k].rule_index == applied[k]->index);
      KESTRUNE_FUZZ_CHECK(t.steps[k].after == applied[k]->rewrite);
    }
    if (t.end == q::CanonicalEnd::NO_RULE) {
      KESTRUNE_FUZZ_CHECK(t.steps.size() == applied.size());
    } else {
      KESTRUNE_FUZZ_CHECK(t.passes == rules.size());
      KESTRUNE_FUZZ_CHECK(applied.size() == rules.size());
      KESTRUNE_FUZZ_CHECK(t.cycle_length > 0 &&
                          t.cycle_length <= t.steps.size());
    }

    if (end == std::string_view::npos) break;
    lists.remove_prefix(end + 1);
  }
  return 0;
}
