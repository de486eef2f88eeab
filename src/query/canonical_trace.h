// Copyright kestrune authors.
//
// The passes of one canonical walk, for traces: the first passes up to the
// one that brings back a list seen before, how the walk ended and how many
// passes it made.

#ifndef KESTRUNE_SRC_QUERY_CANONICAL_TRACE_H_
#define KESTRUNE_SRC_QUERY_CANONICAL_TRACE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrune/query/query_analyzer.h"
#include "kestrune/query/rule_index.h"

namespace kestrune::query::detail {

struct WalkTrace {
  std::vector<CanonicalStep> steps;
  CanonicalEnd end = CanonicalEnd::NO_RULE;
  std::uint64_t passes = 0;
  std::uint64_t cycle_length = 0;
};

// The walk from the entry's list; nothing when no canonical rule changes it.
inline WalkTrace trace_walk(const RuleIndex& rules, std::size_t entry) {
  WalkTrace walk;
  const std::size_t start = rules.node_of(entry);
  if (start == RuleIndex::npos) return walk;
  const RuleIndex::CanonicalNode& first = rules.node(start);
  std::size_t at = start;
  for (std::size_t k = 0; k < first.steps; ++k) {
    const RuleIndex::CanonicalNode& node = rules.node(at);
    walk.steps.push_back(
        {node.rule, rules.match_terms(node.entry), rules.rewrite_terms(at)});
    at = node.next;
  }
  walk.passes = first.steps;
  if (first.period != 0) {
    walk.end = CanonicalEnd::PASS_LIMIT;
    walk.passes = rules.rule_count();
    walk.cycle_length = first.period;
  }
  return walk;
}

}  // namespace kestrune::query::detail

#endif  // KESTRUNE_SRC_QUERY_CANONICAL_TRACE_H_
