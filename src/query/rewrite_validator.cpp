// Copyright kestrune authors.

#include "kestrune/query/rewrite_validator.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "../join.h"
#include "kestrune/query/query_analyzer.h"

namespace kestrune::query {
namespace {

using detail::PreparedRewrite;
using Members = std::vector<const PreparedRewrite*>;

// Groups of records by key, iterated in order of each group's first member,
// so the issues of a rule set come out the same on every run.
class OrderedGroups {
 public:
  explicit OrderedGroups(std::size_t expected) { index_.reserve(expected); }

  void add(std::string key, const PreparedRewrite* record) {
    const auto [it, inserted] =
        index_.try_emplace(std::move(key), groups_.size());
    if (inserted) groups_.emplace_back();
    groups_[it->second].push_back(record);
  }
  const std::vector<Members>& groups() const { return groups_; }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<Members> groups_;
};

std::string number_list(const std::vector<std::uint64_t>& numbers) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append(std::to_string(numbers[i]));
  }
  return out;
}

std::vector<std::uint64_t> numbers_of(const Members& members) {
  std::vector<std::uint64_t> numbers;
  numbers.reserve(members.size());
  for (const PreparedRewrite* member : members) {
    numbers.push_back(member->rule_index);
  }
  return numbers;
}

std::string rule_message(std::uint64_t rule, std::string_view rest) {
  std::string message = "rule ";
  message.append(std::to_string(rule));
  message.append(rest);
  return message;
}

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
      default:
        return RewriteValidationSeverity::WARNING;
    }
  }

  std::vector<RewriteValidationIssue>& issues_;
};

// Follows the canonical graph (match key -> target key of the key's first
// rule; at most one edge per key) from every key and reports each closed
// loop once. Iterative: a chain can be as long as the rule set.
void find_cycles(const std::vector<const PreparedRewrite*>& first_rules,
                 const std::unordered_map<std::string, std::size_t>& node_of,
                 IssueList& issues) {
  const std::size_t n = first_rules.size();
  std::vector<std::size_t> target(n, n);  // n: no edge
  for (std::size_t i = 0; i < n; ++i) {
    const auto it =
        node_of.find(detail::terms_key(first_rules[i]->analyzed_rewrite_terms));
    if (it != node_of.end()) target[i] = it->second;
  }
  enum : unsigned char { kUnvisited, kOnPath, kDone };
  std::vector<unsigned char> state(n, kUnvisited);
  std::vector<std::size_t> path;
  std::unordered_set<std::string> reported;
  for (std::size_t start = 0; start < n; ++start) {
    if (state[start] != kUnvisited) continue;
    std::size_t node = start;
    for (;;) {
      state[node] = kOnPath;
      path.push_back(node);
      const std::size_t next = target[node];
      if (next == n || state[next] == kDone) break;
      if (state[next] == kOnPath) {
        const auto from = std::find(path.begin(), path.end(), next);
        std::vector<std::uint64_t> rules;
        for (auto it = from; it != path.end(); ++it) {
          rules.push_back(first_rules[*it]->rule_index);
        }
        std::sort(rules.begin(), rules.end());
        std::string list = number_list(rules);
        if (reported.insert(list).second) {
          std::string message = "canonical rewrites ";
          message.append(list);
          message.append(" form a cycle");
          issues.add(RewriteValidationCode::CANONICAL_CYCLE, std::move(rules),
                     std::move(message));
        }
        break;
      }
      node = next;
    }
    for (const std::size_t visited : path) state[visited] = kDone;
    path.clear();
  }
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

RewriteValidator::RewriteValidator(const Analyzer& analyzer)
    : analyzer_(&analyzer) {}

RewriteValidationResult RewriteValidator::validate(
    const std::vector<RewriteDefinition>& rewrites) const {
  QueryAnalysisOptions options;
  options.rewrites = rewrites;
  options.deduplicate_alternatives = true;
  return validate(options);
}

RewriteValidationResult RewriteValidator::validate(
    const QueryAnalysisOptions& options) const {
  RewriteValidationResult result;
  IssueList issues(result.issues);
  const std::vector<RewriteDefinition>& rules = options.rewrites;

  // Step 1: analyse every rule; per-rule checks.
  result.rewrites.reserve(rules.size());
  std::vector<PreparedRewrite> prepared;
  prepared.reserve(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    std::vector<std::string> match = analyzer_->analyze_terms(rules[i].match);
    std::vector<std::string> rewrite =
        analyzer_->analyze_terms(rules[i].rewrite);
    result.rewrites.push_back({i, rules[i], match, rewrite});
    if (match.empty()) {
      issues.add(RewriteValidationCode::EMPTY_MATCH_TERMS, {i},
                 rule_message(i,
                              " analyzes to no match terms and can never "
                              "trigger"));
    }
    if (rewrite.empty()) {
      issues.add(RewriteValidationCode::EMPTY_REWRITE_TERMS, {i},
                 rule_message(i,
                              " analyzes to no rewrite terms and would "
                              "produce no output"));
    }
    if (match.empty() || rewrite.empty()) continue;
    if (rules[i].kind == RewriteKind::CANONICAL && match == rewrite) {
      issues.add(RewriteValidationCode::NO_OP_CANONICAL_RULE, {i},
                 rule_message(i,
                              " is a no-op after analysis and has no "
                              "effect"));
    }
    prepared.push_back({i, rules[i], std::move(match), std::move(rewrite)});
  }

  // Step 2: canonical rules grouped by match terms (no-ops left out).
  OrderedGroups canonical(prepared.size());
  for (const PreparedRewrite& rule : prepared) {
    if (rule.definition.kind == RewriteKind::CANONICAL &&
        rule.analyzed_match_terms != rule.analyzed_rewrite_terms) {
      canonical.add(detail::terms_key(rule.analyzed_match_terms), &rule);
    }
  }
  std::vector<const PreparedRewrite*> first_rules;  // the cycle graph's nodes
  std::unordered_map<std::string, std::size_t> node_of;
  node_of.reserve(prepared.size());
  for (const Members& group : canonical.groups()) {
    const PreparedRewrite& first = *group.front();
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
      continue;
    }
    for (std::size_t m = 1; m < group.size(); ++m) {
      std::string message = rule_message(group[m]->rule_index,
                                         " is shadowed by earlier canonical ");
      message.append(rule_message(first.rule_index, ""));
      issues.add(RewriteValidationCode::SHADOWED_CANONICAL_RULE,
                 {first.rule_index, group[m]->rule_index}, std::move(message));
    }
    node_of.emplace(detail::terms_key(first.analyzed_match_terms),
                    first_rules.size());
    first_rules.push_back(&first);
  }

  // Step 3: loops among the conflict-free canonical rules.
  find_cycles(first_rules, node_of, issues);

  // Step 4: alternatives.
  OrderedGroups exact(prepared.size());
  OrderedGroups collapse(options.deduplicate_alternatives ? prepared.size()
                                                          : 0);
  for (const PreparedRewrite& rule : prepared) {
    if (rule.definition.kind == RewriteKind::CANONICAL) continue;
    std::string pair = detail::terms_key(rule.analyzed_match_terms);
    pair.push_back('\x1E');
    pair.append(detail::terms_key(rule.analyzed_rewrite_terms));
    std::string qualified =
        std::to_string(static_cast<std::int32_t>(rule.definition.kind));
    qualified.push_back('\x1D');
    qualified.append(pair);
    exact.add(std::move(qualified), &rule);
    if (options.deduplicate_alternatives) {
      if (rule.analyzed_match_terms == rule.analyzed_rewrite_terms) {
        issues.add(RewriteValidationCode::SHADOWED_ALTERNATIVE_RULE,
                   {rule.rule_index},
                   rule_message(rule.rule_index,
                                " rewrites to the same analyzed terms and is "
                                "suppressed by deduplication"));
      }
      collapse.add(std::move(pair), &rule);
    }
  }
  for (const Members& group : exact.groups()) {
    if (group.size() < 2) continue;
    std::vector<std::uint64_t> numbers = numbers_of(group);
    std::string message = "alternative rewrites ";
    message.append(number_list(numbers));
    message.append(" are exact analyzed duplicates");
    issues.add(RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE,
               std::move(numbers), std::move(message));
  }
  for (const Members& group : collapse.groups()) {
    if (group.size() < 2) continue;
    const RewriteKind kind = group.front()->definition.kind;
    const bool mixed = std::any_of(
        group.begin(), group.end(),
        [kind](const auto* member) { return member->definition.kind != kind; });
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
