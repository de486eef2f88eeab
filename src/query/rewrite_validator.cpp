// Copyright kestrune authors.

#include "kestrune/query/rewrite_validator.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "../join.h"
#include "successor_graph.h"
#include "kestrune/query/rule_index.h"

namespace kestrune::query {
namespace {

// A rule with both term lists non-empty, as listed in the result: the
// validator's prepared rules point into result.rewrites instead of copying
// the rule a second time.
using PreparedRewrite = ValidatedRewrite;

using Run = std::span<const PreparedRewrite* const>;

// The runs of equal records of a sorted list (sorted by key, then rule
// order), listed in rule order of their first members, so the issues of a
// rule set come out the same on every run. Grouping by sorting instead of
// hashing: on a million rules, hash maps of term keys cost more than the
// analysis itself.
template <typename Less, typename Equal>
std::vector<Run> sorted_runs(std::vector<const PreparedRewrite*>& records,
                             Less less, Equal equal) {
  // std::sort is not stable, so the rule index breaks ties. This makes front() of each run its
  // lowest-numbered rule, which the callers treat as the first one.
  std::sort(records.begin(), records.end(),
            [&](const PreparedRewrite* a, const PreparedRewrite* b) {
              if (less(*a, *b)) return true;
              if (less(*b, *a)) return false;
              return a->rule_index < b->rule_index;
            });
  std::vector<Run> runs;
  for (std::size_t i = 0; i < records.size();) {
    std::size_t j = i + 1;
    while (j < records.size() && equal(*records[i], *records[j])) ++j;
    // A run is a view into the records, not a copy: the list must outlive its runs, and sorting it
    // again changes what they show. Since j starts at i + 1, no run is empty.
    runs.emplace_back(records.data() + i, j - i);
    i = j;
  }
  return runs;
}

// Relies on non-empty runs whose first member has the lowest index. Runs share no rule, so two of
// them never compare equal.
void order_by_first_member(std::vector<Run>& runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
    return a.front()->rule_index < b.front()->rule_index;
  });
}

int compare_match(const PreparedRewrite& a, const PreparedRewrite& b) {
  return detail::compare_terms(a.analyzed_match_terms, b.analyzed_match_terms);
}

// The rewrite terms count only when the match terms are equal, so rules with the same match terms
// stay next to each other after sorting.
int compare_pair(const PreparedRewrite& a, const PreparedRewrite& b) {
  const int c = compare_match(a, b);
  if (c != 0) return c;
  return detail::compare_terms(a.analyzed_rewrite_terms,
                               b.analyzed_rewrite_terms);
}

std::string number_list(const std::vector<std::uint64_t>& numbers) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append(std::to_string(numbers[i]));
  }
  return out;
}

// Keeps the order of the run, which is ascending for runs made by sorted_runs.
std::vector<std::uint64_t> numbers_of(Run members) {
  std::vector<std::uint64_t> numbers;
  numbers.reserve(members.size());
  for (const PreparedRewrite* member : members) {
    numbers.push_back(member->rule_index);
  }
  return numbers;
}

// With an empty rest this yields just "rule 2", which lets the shadowing message use it as its
// tail.
std::string rule_message(std::uint64_t rule, std::string_view rest) {
  std::string message = "rule ";
  message.append(std::to_string(rule));
  message.append(rest);
  return message;
}

// Writes straight into the caller's issue vector, which must outlive this object. The severity is
// derived from the code, so callers cannot pass a pair that disagrees.
class IssueList {
 public:
  explicit IssueList(std::vector<RewriteValidationIssue>& issues)
      : issues_(issues) {}

  void add(RewriteValidationCode code, std::vector<std::uint64_t> rules,
           std::string message) {
    issues_.push_back(
        {severity_of(code), code, std::move(rules), std::move(message)});
  }

 private:
  static RewriteValidationSeverity severity_of(RewriteValidationCode code) {
    switch (code) {
      case RewriteValidationCode::EMPTY_MATCH_TERMS:
      case RewriteValidationCode::EMPTY_REWRITE_TERMS:
      case RewriteValidationCode::CONFLICTING_CANONICAL_TARGET:
      case RewriteValidationCode::CANONICAL_CYCLE:
        return RewriteValidationSeverity::ERROR;
      // A code not listed above counts as a warning, so a new error code has to be added to the
      // cases.
      default:
        return RewriteValidationSeverity::WARNING;
    }
  }

  std::vector<RewriteValidationIssue>& issues_;
};

// Follows the canonical graph (a key's first rule -> the key of its
// rewrite terms; at most one edge per key) from every key and reports each
// loop once, when the walk that closes it does. target[i] is the node rule
// i leads to, or n for none.
void find_cycles(const std::vector<const PreparedRewrite*>& first_rules,
                 const std::vector<std::size_t>& target, IssueList& issues) {
  const std::size_t n = first_rules.size();
  detail::walk_successors(
      n, n, [&](std::size_t node) { return target[node]; },
      [&](const std::vector<std::size_t>& path, std::size_t from) {
        // Here the walk closed no new loop, so there is nothing to report.
        if (from == path.size()) return;
        std::vector<std::uint64_t> rules;
        // Nodes before `from` only lead into the loop. With the path 0, 2, 3 and node 3 leading
        // back to node 2, `from` is 1 and only the rules of nodes 2 and 3 are reported.
        for (std::size_t k = from; k < path.size(); ++k) {
          rules.push_back(first_rules[path[k]]->rule_index);
        }
        // Lists the rules in ascending order rather than in the order the loop visits them. The
        // message is built from the list before the list is moved into the issue.
        std::sort(rules.begin(), rules.end());
        std::string message = "canonical rewrites ";
        message.append(number_list(rules));
        message.append(" form a cycle");
        issues.add(RewriteValidationCode::CANONICAL_CYCLE, std::move(rules),
                   std::move(message));
      });
}

}  // namespace

bool RewriteValidationResult::has_errors() const {
  return std::any_of(issues.begin(), issues.end(), [](const auto& issue) {
    return issue.severity == RewriteValidationSeverity::ERROR;
  });
}

bool RewriteValidationResult::has_warnings() const {
  return std::any_of(issues.begin(), issues.end(), [](const auto& issue) {
    return issue.severity == RewriteValidationSeverity::WARNING;
  });
}

// The analyzer is kept by pointer and must outlive the validator.
RewriteValidator::RewriteValidator(const Analyzer& analyzer)
    : analyzer_(&analyzer) {}

// A bare rule list carries no options, so it is checked as if deduplication were on, which
// includes the warnings about suppressed alternatives.
RewriteValidationResult RewriteValidator::validate(
    const std::vector<RewriteDefinition>& rewrites) const {
  return validate_rules(rewrites, true);
}

RewriteValidationResult RewriteValidator::validate(
    const QueryAnalysisOptions& options) const {
  return validate_rules(options.rewrites, options.deduplicate_alternatives);
}

// Copies each rule with its analyzed terms into the result, then groups pointers to those copies
// by sorting. Issues come out in the order of the steps: per-rule checks, canonical conflicts and
// shadowing, cycles, then alternatives.
RewriteValidationResult RewriteValidator::validate_rules(
    const std::vector<RewriteDefinition>& rules,
    bool deduplicate_alternatives) const {
  RewriteValidationResult result;
  IssueList issues(result.issues);

  // Step 1: analyse every rule; per-rule checks.
  result.rewrites.reserve(rules.size());
  // These pointers aim into result.rewrites. The reserve above covers all rules, so no push_back
  // reallocates; without it the earlier pointers would dangle.
  std::vector<const PreparedRewrite*> prepared;
  prepared.reserve(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    std::vector<std::string> match = analyzer_->analyze_terms(rules[i].match);
    std::vector<std::string> rewrite =
        analyzer_->analyze_terms(rules[i].rewrite);
    // Rules with empty terms are stored too, so the position in result.rewrites equals the rule
    // index.
    result.rewrites.push_back(
        {i, rules[i], std::move(match), std::move(rewrite)});
    const ValidatedRewrite& rule = result.rewrites.back();
    if (rule.analyzed_match_terms.empty()) {
      issues.add(RewriteValidationCode::EMPTY_MATCH_TERMS, {i},
                 rule_message(i,
                              " analyzes to no match terms and can never "
                              "trigger"));
    }
    if (rule.analyzed_rewrite_terms.empty()) {
      issues.add(RewriteValidationCode::EMPTY_REWRITE_TERMS, {i},
                 rule_message(i,
                              " analyzes to no rewrite terms and would "
                              "produce no output"));
    }
    // A rule with both lists empty has two issues by now. Leaving it out of `prepared` keeps empty
    // term lists away from all the later grouping.
    if (rule.analyzed_match_terms.empty() ||
        rule.analyzed_rewrite_terms.empty()) {
      continue;
    }
    if (rules[i].kind == RewriteKind::CANONICAL &&
        rule.analyzed_match_terms == rule.analyzed_rewrite_terms) {
      issues.add(RewriteValidationCode::NO_OP_CANONICAL_RULE, {i},
                 rule_message(i,
                              " is a no-op after analysis and has no "
                              "effect"));
    }
    prepared.push_back(&rule);
  }

  // Step 2: canonical rules grouped by match terms (no-ops left out).
  std::vector<const PreparedRewrite*> canonical;
  for (const PreparedRewrite* rule : prepared) {
    if (rule->definition.kind == RewriteKind::CANONICAL &&
        rule->analyzed_match_terms != rule->analyzed_rewrite_terms) {
      canonical.push_back(rule);
    }
  }
  const auto match_less = [](const PreparedRewrite& a,
                             const PreparedRewrite& b) {
    return compare_match(a, b) < 0;
  };
  const auto match_equal = [](const PreparedRewrite& a,
                              const PreparedRewrite& b) {
    return compare_match(a, b) == 0;
  };
  std::vector<Run> groups = sorted_runs(canonical, match_less, match_equal);
  order_by_first_member(groups);
  std::vector<const PreparedRewrite*> first_rules;  // in first-member order
  for (const Run group : groups) {
    const PreparedRewrite& first = *group.front();
    // Comparing each member with the first is enough: if all of them equal the first, they all
    // equal each other.
    const bool conflict =
        std::any_of(group.begin(), group.end(), [&](const auto* member) {
          return member->analyzed_rewrite_terms != first.analyzed_rewrite_terms;
        });
    if (conflict) {
      std::vector<std::uint64_t> numbers = numbers_of(group);
      std::string message = "canonical rewrites ";
      message.append(number_list(numbers));
      message.append(" share analyzed match terms '");
      message.append(kestrune::detail::join(first.analyzed_match_terms, " "));
      message.append("' but rewrite to different analyzed targets");
      issues.add(RewriteValidationCode::CONFLICTING_CANONICAL_TARGET,
                 std::move(numbers), std::move(message));
      // A conflicting group adds no node to the graph, so no loop is reported through its match
      // terms. With a -> b, a -> c and b -> a, where each letter analyzes to itself, the conflict
      // on a is reported and no cycle is.
      continue;
    }
    // The members agree on the target here, so each later one merely repeats the first and gets
    // its own warning naming both rules.
    for (std::size_t m = 1; m < group.size(); ++m) {
      std::string message = rule_message(group[m]->rule_index,
                                         " is shadowed by earlier canonical ");
      message.append(rule_message(first.rule_index, ""));
      issues.add(RewriteValidationCode::SHADOWED_CANONICAL_RULE,
                 {first.rule_index, group[m]->rule_index}, std::move(message));
    }
    // One rule stands for the whole group, which gives the graph one node for each distinct match
    // list and at most one edge out of it.
    first_rules.push_back(&first);
  }

  // Step 3: loops among the conflict-free canonical rules; the edge of a
  // rule is found by binary search over them, ordered by match terms.
  {
    // Sorts node numbers instead of first_rules itself, so that nodes keep their first-member
    // order while the search below has a list ordered by match terms.
    std::vector<std::size_t> node_order(first_rules.size());
    for (std::size_t i = 0; i < node_order.size(); ++i) node_order[i] = i;
    std::sort(node_order.begin(), node_order.end(),
              [&](std::size_t a, std::size_t b) {
                return compare_match(*first_rules[a], *first_rules[b]) < 0;
              });
    const std::size_t n = first_rules.size();
    // The value n marks a node without a successor and stays in place when the search finds no
    // match.
    std::vector<std::size_t> target(n, n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::vector<std::string>& to =
          first_rules[i]->analyzed_rewrite_terms;
      // Finds the first node whose match terms are not less than the target. That node may be
      // greater rather than equal, so equality is checked afterwards. For a -> b, b -> c, c -> a
      // as nodes 0, 1, 2, the targets become 1, 2, 0, and one cycle of all three rules is
      // reported.
      const auto it = std::partition_point(
          node_order.begin(), node_order.end(), [&](std::size_t node) {
            return detail::compare_terms(
                       first_rules[node]->analyzed_match_terms, to) < 0;
          });
      if (it != node_order.end() &&
          detail::compare_terms(first_rules[*it]->analyzed_match_terms, to) ==
              0) {
        target[i] = *it;
      }
    }
    find_cycles(first_rules, target, issues);
  }

  // Step 4: alternatives.
  std::vector<const PreparedRewrite*> alternatives;
  for (const PreparedRewrite* rule : prepared) {
    if (rule->definition.kind == RewriteKind::CANONICAL) continue;
    alternatives.push_back(rule);
    // An alternative equal to its own match terms is reported only when deduplication would drop
    // it.
    if (deduplicate_alternatives &&
        rule->analyzed_match_terms == rule->analyzed_rewrite_terms) {
      issues.add(RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE,
                 {rule->rule_index},
                 rule_message(rule->rule_index,
                              " rewrites to the same analyzed terms and is "
                              "suppressed by deduplication"));
    }
  }
  // Exact duplicates: equal terms and equal kind.
  std::vector<Run> exact = sorted_runs(
      alternatives,
      [](const PreparedRewrite& a, const PreparedRewrite& b) {
        const int c = compare_pair(a, b);
        // The kind takes part in the order as well as in the equality test; otherwise rules of one
        // kind could be split by another kind and form separate runs.
        if (c != 0) return c < 0;
        return a.definition.kind < b.definition.kind;
      },
      [](const PreparedRewrite& a, const PreparedRewrite& b) {
        return compare_pair(a, b) == 0 &&
               a.definition.kind == b.definition.kind;
      });
  order_by_first_member(exact);
  for (const Run group : exact) {
    if (group.size() < 2) continue;
    std::vector<std::uint64_t> numbers = numbers_of(group);
    std::string message = "alternative rewrites ";
    message.append(number_list(numbers));
    message.append(" are exact analyzed duplicates");
    issues.add(RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE,
               std::move(numbers), std::move(message));
  }
  // Without deduplication, rules of different kinds do not collapse, so the last check does not
  // apply.
  if (!deduplicate_alternatives) return result;
  // Equal terms of different kinds: deduplication keeps only the first.
  std::vector<Run> collapse = sorted_runs(
      alternatives,
      [](const PreparedRewrite& a, const PreparedRewrite& b) {
        return compare_pair(a, b) < 0;
      },
      [](const PreparedRewrite& a, const PreparedRewrite& b) {
        return compare_pair(a, b) == 0;
      });
  // Building these runs sorted `alternatives` again, the list that the runs in `exact` view, so
  // those runs must not be read from here on.
  order_by_first_member(collapse);
  for (const Run group : collapse) {
    if (group.size() < 2) continue;
    const RewriteKind kind = group.front()->definition.kind;
    const bool mixed = std::any_of(
        group.begin(), group.end(),
        [kind](const auto* member) { return member->definition.kind != kind; });
    // A group of a single kind was already reported as exact duplicates. With a => b, a ~> b, a =>
    // b as rules 0, 1, 2, the earlier check reports 0 and 2, and this one reports 0, 1 and 2.
    if (!mixed) continue;
    std::vector<std::uint64_t> numbers = numbers_of(group);
    std::string message = "alternative rewrites ";
    message.append(number_list(numbers));
    message.append(
        " collapse to one analyzed alternative when deduplication is enabled");
    issues.add(RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE,
               std::move(numbers), std::move(message));
  }
  return result;
}

}  // namespace kestrune::query
