// RewriteValidator against a straightforward rendering of its checks (maps
// keyed by term lists, a recursive cycle search) on random rule sets. The
// order of issues between groups of one check is free, so issues are
// compared as sorted lists, and their check order separately.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kestrune/query/rewrite_validator.h"
#include "query_test_util.h"

namespace kestrune::query {
namespace {

using Terms = std::vector<std::string>;
using Code = RewriteValidationCode;
using Issue = std::tuple<int, std::vector<std::uint64_t>, std::string>;

// The list {0, 2, 3} becomes "0, 2, 3" and an empty list an empty string. Messages are compared
// whole, so the separator has to match the validator's text exactly.
std::string numbers(const std::vector<std::uint64_t>& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += (i ? ", " : "") + std::to_string(list[i]);
  }
  return out;
}

std::string joined(const Terms& terms) {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    out += (i ? " " : "") + terms[i];
  }
  return out;
}

// Keeps the rule's position in the input, because rules with empty terms are dropped before the
// group checks and positions in the shortened list would no longer match the reported numbers.
struct Rule {
  std::uint64_t index;
  Terms match;
  Terms rewrite;
  RewriteKind kind;
};

// Issues are collected in whatever order the maps yield them, so the caller has to sort before
// comparing. Each rule is analyzed once, and the later checks compare those terms instead of the
// raw text.
std::vector<Issue> reference_issues(const Analyzer& analyzer,
                                    const std::vector<RewriteDefinition>& rules,
                                    bool dedupe) {
  std::vector<Issue> out;
  const auto add = [&](Code code, std::vector<std::uint64_t> list,
                       std::string message) {
    out.emplace_back(static_cast<int>(code), std::move(list),
                     std::move(message));
  };
  std::vector<Rule> prepared;
  for (std::uint64_t i = 0; i < rules.size(); ++i) {
    Rule r{i, analyzer.analyze_terms(rules[i].match),
           analyzer.analyze_terms(rules[i].rewrite), rules[i].kind};
    const std::string n = "rule " + std::to_string(i);
    if (r.match.empty()) {
      add(Code::EMPTY_MATCH_TERMS, {i},
          n + " analyzes to no match terms and can never trigger");
    }
    // Tested apart from the match side, so a rule with nothing left on either side gets two
    // issues.
    if (r.rewrite.empty()) {
      add(Code::EMPTY_REWRITE_TERMS, {i},
          n + " analyzes to no rewrite terms and would produce no output");
    }
    // Without this, two rules that both analyze to no match terms would share an empty key and be
    // reported as a group.
    if (r.match.empty() || r.rewrite.empty()) continue;
    if (r.kind == RewriteKind::CANONICAL && r.match == r.rewrite) {
      add(Code::NO_OP_CANONICAL_RULE, {i},
          n + " is a no-op after analysis and has no effect");
    }
    prepared.push_back(r);
  }
  // The groups point into prepared, which must not grow from here on, since a reallocation would
  // leave the pointers dangling.
  std::map<Terms, std::vector<const Rule*>> groups;
  for (const Rule& r : prepared) {
    if (r.kind == RewriteKind::CANONICAL && r.match != r.rewrite) {
      groups[r.match].push_back(&r);
    }
  }
  std::map<Terms, const Rule*> targets;
  for (const auto& [match, group] : groups) {
    std::vector<std::uint64_t> list;
    bool conflict = false;
    for (const Rule* r : group) {
      list.push_back(r->index);
      // Comparing with the first target is enough: if none differs from it, they are all equal.
      conflict = conflict || r->rewrite != group[0]->rewrite;
    }
    if (conflict) {
      add(Code::CONFLICTING_CANONICAL_TARGET, list,
          "canonical rewrites " + numbers(list) +
              " share analyzed match terms '" + joined(match) +
              "' but rewrite to different analyzed targets");
      // A conflicting group gets no entry in targets, so no cycle can run through it. With x to y,
      // y to x and y to z, only the conflict on y is reported.
      continue;
    }
    for (std::size_t m = 1; m < group.size(); ++m) {
      add(Code::SHADOWED_CANONICAL_RULE, {group[0]->index, group[m]->index},
          "rule " + std::to_string(group[m]->index) +
              " is shadowed by earlier canonical rule " +
              std::to_string(group[0]->index));
    }
    targets[match] = group[0];
  }
  // 0 is unvisited, which operator[] supplies for a new key, 1 is on the current path and 2 is
  // finished.
  std::map<Terms, int> state;
  std::vector<const Rule*> path;
  std::set<std::vector<std::uint64_t>> reported;
  // A key has at most one target, so the walk is a single chain. The lambda takes itself as a
  // parameter because it can't name itself in its own body.
  const auto visit = [&](const auto& self, const Terms& key) -> void {
    state[key] = 1;
    const Rule* rule = targets.at(key);
    path.push_back(rule);
    const auto next = targets.find(rule->rewrite);
    if (next != targets.end()) {
      if (state[rule->rewrite] == 0) {
        self(self, rule->rewrite);
      } else if (state[rule->rewrite] == 1) {
        // The rewrite leads back to a key still on the path, so the path from that key onward is
        // the loop. With t to x, x to y and y to x, the walk from t holds all three rules, and
        // copying starts at x, which leaves t out. A finished key is passed over, since a loop
        // behind it was found earlier.
        std::vector<std::uint64_t> cycle;
        bool in = false;
        for (const Rule* r : path) {
          in = in || r->match == rule->rewrite;
          if (in) cycle.push_back(r->index);
        }
        // The walk may enter the loop at any of its rules, while the validator lists the numbers
        // in ascending order.
        std::sort(cycle.begin(), cycle.end());
        if (reported.insert(cycle).second) {
          add(Code::CANONICAL_CYCLE, cycle,
              "canonical rewrites " + numbers(cycle) + " form a cycle");
        }
      }
    }
    path.pop_back();
    state[key] = 2;
  };
  for (const auto& [key, rule] : targets) {
    if (state[key] == 0) visit(visit, key);
  }
  std::map<std::tuple<int, Terms, Terms>, std::vector<std::uint64_t>> exact;
  std::map<std::pair<Terms, Terms>, std::vector<const Rule*>> collapse;
  for (const Rule& r : prepared) {
    if (r.kind == RewriteKind::CANONICAL) continue;
    exact[{static_cast<int>(r.kind), r.match, r.rewrite}].push_back(r.index);
    // Exact duplicates are reported with or without deduplication, the checks below only with it.
    if (!dedupe) continue;
    if (r.match == r.rewrite) {
      add(Code::SHADOWED_ALTERNATIVE_RULE, {r.index},
          "rule " + std::to_string(r.index) +
              " rewrites to the same analyzed terms and is suppressed by "
              "deduplication");
    }
    // Kind is part of the key in exact but not of this one, so rules of different kinds with the
    // same terms meet only here.
    collapse[{r.match, r.rewrite}].push_back(&r);
  }
  for (const auto& [key, list] : exact) {
    if (list.size() < 2) continue;
    add(Code::DUPLICATE_ALTERNATIVE_RULE, list,
        "alternative rewrites " + numbers(list) +
            " are exact analyzed duplicates");
  }
  for (const auto& [key, group] : collapse) {
    std::vector<std::uint64_t> list;
    bool mixed = false;
    for (const Rule* r : group) {
      list.push_back(r->index);
      mixed = mixed || r->kind != group[0]->kind;
    }
    if (mixed) {
      add(Code::SHADOWED_ALTERNATIVE_RULE, list,
          "alternative rewrites " + numbers(list) +
              " collapse to one analyzed alternative when deduplication is "
              "enabled");
    }
  }
  return out;
}

// The check an issue comes from: 1 per rule, 2 canonical groups, 3 cycles,
// 4 single-rule shadowing, 5 duplicates, 6 collapsing groups.
int check_of(const RewriteValidationIssue& issue) {
  switch (issue.code) {
    case Code::EMPTY_MATCH_TERMS:
    case Code::EMPTY_REWRITE_TERMS:
    case Code::NO_OP_CANONICAL_RULE:
      return 1;
    case Code::CONFLICTING_CANONICAL_TARGET:
    case Code::SHADOWED_CANONICAL_RULE:
      return 2;
    case Code::CANONICAL_CYCLE:
      return 3;
    case Code::DUPLICATE_ALTERNATIVE_RULE:
      return 5;
    case Code::SHADOWED_ALTERNATIVE_RULE:
      // One code serves two checks. A collapsing group needs two differing kinds, so it has at
      // least two rules and can't be taken for the single-rule case.
      return issue.rule_indices.size() == 1 ? 4 : 6;
  }
  return 0;
}

TEST(RewriteValidatorRandomTest, MatchesStraightforwardChecks) {
  const SimpleAnalyzer simple;
  // Few, short texts make collisions frequent. "A" and "a" give the same terms, "the" gives none,
  // and "a b" and "b a" hold the same words in another order.
  const std::vector<std::string> texts = {"a",   "b", "c",   "d",  "a b",
                                          "b a", "A", "the", "e f"};
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::size_t> text(0, texts.size() - 1);
  std::size_t cycles = 0;
  std::size_t conflicts = 0;
  for (int round = 0; round < 2000; ++round) {
    QueryAnalysisOptions options;
    options.deduplicate_alternatives = round % 2 == 0;
    for (std::size_t i = rng() % 16; i > 0; --i) {
      // Draws 0 to 2 give CANONICAL, about three rules in five; 3 and 4 become the kind values 1
      // and 2.
      const int k = static_cast<int>(rng() % 5);
      options.rewrites.push_back(
          {texts[text(rng)], texts[text(rng)],
           k < 3 ? RewriteKind::CANONICAL : static_cast<RewriteKind>(k - 2)});
    }
    const RewriteValidationResult result =
        RewriteValidator(simple).validate(options);
    std::vector<Issue> got;
    int last_check = 0;
    for (const RewriteValidationIssue& issue : result.issues) {
      got.emplace_back(static_cast<int>(issue.code), issue.rule_indices,
                       issue.message);
      // The order of checks has to be tested here, before the sort below discards it.
      ASSERT_GE(check_of(issue), last_check) << issue.message;
      last_check = check_of(issue);
      cycles += issue.code == Code::CANONICAL_CYCLE;
      conflicts += issue.code == Code::CONFLICTING_CANONICAL_TARGET;
    }
    std::vector<Issue> expected = reference_issues(
        simple, options.rewrites, options.deduplicate_alternatives);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(got, expected) << "round " << round << " rules "
                             << ::testing::PrintToString(options.rewrites);
  }
  // Without these floors the comparison could pass on rule sets that hardly ever reach the cycle
  // and conflict checks.
  EXPECT_GT(cycles, 100u);
  EXPECT_GT(conflicts, 100u);
}

}  // namespace
}  // namespace kestrune::query
