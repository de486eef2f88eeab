// Copyright kestrune authors.
//
// RewriteValidator: shows what the query analyzer will make of a rule set.
//
//   kestrune::EnglishAnalyzer english;
//   kestrune::query::RewriteValidator validator(english);
//   auto result = validator.validate(
//       kestrune::query::RewriteLoader().parse(
//           "the -> x; colour -> color; color -> colour;"));
//   // result.issues: EMPTY_MATCH_TERMS [0], CANONICAL_CYCLE [1, 2]
//   if (result.has_errors()) ...
//
// Every rule is analysed with the analyzer (match text, then rewrite text)
// and returned with its terms; problems are reported as issues, never as
// exceptions, and no rule is changed or dropped. Rules are numbered from 0.
//
// | code                         | severity | rule_indices              |
// |------------------------------|----------|---------------------------|
// | EMPTY_MATCH_TERMS            | ERROR    | the rule                  |
// | EMPTY_REWRITE_TERMS          | ERROR    | the rule                  |
// | NO_OP_CANONICAL_RULE         | WARNING  | the rule                  |
// | CONFLICTING_CANONICAL_TARGET | ERROR    | the group, rule order     |
// | CANONICAL_CYCLE              | ERROR    | the cycle, ascending      |
// | SHADOWED_CANONICAL_RULE      | WARNING  | first rule, shadowed rule |
// | DUPLICATE_ALTERNATIVE_RULE   | WARNING  | the group, rule order     |
// | SHADOWED_ALTERNATIVE_RULE    | WARNING  | the rule, or the group    |
//
// Issues come in check order: per-rule checks in rule order, then canonical
// groups, cycles, and alternative checks. Between different groups (or
// cycles) of one check the order is unspecified.

#ifndef KESTRUNE_QUERY_REWRITE_VALIDATOR_H_
#define KESTRUNE_QUERY_REWRITE_VALIDATOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "kestrune/analyzer.h"
#include "kestrune/query/types.h"

namespace kestrune::query {

enum class RewriteValidationSeverity : std::int32_t {
  WARNING = 0,
  ERROR = 1,
};

enum class RewriteValidationCode : std::int32_t {
  EMPTY_MATCH_TERMS = 0,
  EMPTY_REWRITE_TERMS = 1,
  NO_OP_CANONICAL_RULE = 2,
  CONFLICTING_CANONICAL_TARGET = 3,
  CANONICAL_CYCLE = 4,
  SHADOWED_CANONICAL_RULE = 5,
  DUPLICATE_ALTERNATIVE_RULE = 6,
  SHADOWED_ALTERNATIVE_RULE = 7,
};

struct ValidatedRewrite {
  std::uint64_t rule_index = 0;
  RewriteDefinition definition;
  std::vector<std::string> analyzed_match_terms;
  std::vector<std::string> analyzed_rewrite_terms;

  friend bool operator==(const ValidatedRewrite&,
                         const ValidatedRewrite&) = default;
};

struct RewriteValidationIssue {
  RewriteValidationSeverity severity = RewriteValidationSeverity::WARNING;
  RewriteValidationCode code =
      RewriteValidationCode::DUPLICATE_ALTERNATIVE_RULE;
  std::vector<std::uint64_t> rule_indices;
  std::string message;  // e.g. "rule 3 is shadowed by earlier canonical rule 0"

  friend bool operator==(const RewriteValidationIssue&,
                         const RewriteValidationIssue&) = default;
};

struct RewriteValidationResult {
  std::vector<ValidatedRewrite> rewrites;  // every input rule, in order
  std::vector<RewriteValidationIssue> issues;

  bool has_errors() const;
  bool has_warnings() const;

  friend bool operator==(const RewriteValidationResult&,
                         const RewriteValidationResult&) = default;
};

// Immutable; holds a reference to the analyzer, which must outlive it.
// validate may run concurrently as far as the analyzer allows.
class RewriteValidator {
 public:
  explicit RewriteValidator(const Analyzer& analyzer);

  // deduplicate_alternatives switches the two checks that mirror the query
  // analyzer's deduplication (SHADOWED_ALTERNATIVE_RULE) on or off.
  RewriteValidationResult validate(const QueryAnalysisOptions& options) const;
  // As validate(options) with deduplicate_alternatives true.
  RewriteValidationResult validate(
      const std::vector<RewriteDefinition>& rewrites) const;

  const Analyzer& analyzer() const { return *analyzer_; }

 private:
  RewriteValidationResult validate_rules(
      const std::vector<RewriteDefinition>& rules,
      bool deduplicate_alternatives) const;

  const Analyzer* analyzer_;
};

}  // namespace kestrune::query

#endif  // KESTRUNE_QUERY_REWRITE_VALIDATOR_H_
