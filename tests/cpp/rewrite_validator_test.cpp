// Tests for RewriteValidator and its result records.

#include "kestrune/query/rewrite_validator.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kestrune/english_analyzer.h"
#include "kestrune/query/rewrite_loader.h"
#include "query_test_util.h"

namespace kestrune::query {
namespace {

using Code = RewriteValidationCode;
using Indices = std::vector<std::uint64_t>;
using Issues = std::vector<RewriteValidationIssue>;
using Rules = std::vector<RewriteDefinition>;

// Severity comes from the helper chosen, not from the code, so a wrong pairing in the validator
// shows up as a mismatch. The tables below expect errors for empty terms, conflicting targets and
// cycles.
RewriteValidationIssue Error(Code code, Indices rules, std::string message) {
  return {RewriteValidationSeverity::ERROR, code, std::move(rules),
          std::move(message)};
}
// Counterpart for rules that merely have no effect or repeat others: no-ops, shadowed rules and
// duplicates. A test may also pair it with a code that the validator reports as an error, to show
// that the two fields are independent.
RewriteValidationIssue Warning(Code code, Indices rules, std::string message) {
  return {RewriteValidationSeverity::WARNING, code, std::move(rules),
          std::move(message)};
}

// Pins the numeric values as well as the defaults, so reordering an enumeration or inserting a
// value in the middle fails here even though the code still compiles.
TEST(RewriteValidationRecordsTest, DefaultsAndEnumeratorValues) {
  EXPECT_EQ(static_cast<int>(RewriteValidationSeverity::WARNING), 0);
  EXPECT_EQ(static_cast<int>(RewriteValidationSeverity::ERROR), 1);
  // Listed in numeric order, so that an element's position is the value it must have.
  // CANONICAL_CYCLE, for instance, stands at position 4 and has to convert to 4. A code added to
  // the enumeration needs an entry here and a higher loop bound.
  const Code codes[] = {Code::EMPTY_MATCH_TERMS,
                        Code::EMPTY_REWRITE_TERMS,
                        Code::NO_OP_CANONICAL_RULE,
                        Code::CONFLICTING_CANONICAL_TARGET,
                        Code::CANONICAL_CYCLE,
                        Code::SHADOWED_CANONICAL_RULE,
                        Code::DUPLICATE_ALTERNATIVE_RULE,
                        Code::SHADOWED_ALTERNATIVE_RULE};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<int>(codes[i]), i);

  const ValidatedRewrite rewrite;
  EXPECT_EQ(rewrite.rule_index, 0u);
  // Compares against a default definition and then checks its kind separately, because the
  // equality alone would hold for whatever kind the default happened to be.
  EXPECT_EQ(rewrite.definition, RewriteDefinition{});
  EXPECT_EQ(rewrite.definition.kind, RewriteKind::EQUIVALENT);
  EXPECT_TRUE(rewrite.analyzed_match_terms.empty());
  EXPECT_TRUE(rewrite.analyzed_rewrite_terms.empty());
  // Not the first enumerator.
  EXPECT_EQ(RewriteValidationIssue{},
            Warning(Code::DUPLICATE_ALTERNATIVE_RULE, {}, ""));
  // A result without issues counts as having neither errors nor warnings, which is also what
  // validating an empty rule list has to give.
  const RewriteValidationResult result;
  EXPECT_TRUE(result.rewrites.empty());
  EXPECT_TRUE(result.issues.empty());
  EXPECT_FALSE(result.has_errors());
  EXPECT_FALSE(result.has_warnings());
}

// The issue list is edited directly between the calls, so both queries have to look at its current
// content. An answer remembered from an earlier call, or set when the result was built, would fail
// after the first edit.
TEST(RewriteValidationRecordsTest, HasErrorsAndHasWarningsLookAtSeverities) {
  RewriteValidationResult result;
  result.issues = {Warning(Code::NO_OP_CANONICAL_RULE, {0}, "w")};
  EXPECT_FALSE(result.has_errors());
  EXPECT_TRUE(result.has_warnings());
  // With one issue of each severity both queries are true: an error doesn't hide a warning.
  result.issues.push_back(Error(Code::CANONICAL_CYCLE, {0, 1}, "e"));
  EXPECT_TRUE(result.has_errors());
  EXPECT_TRUE(result.has_warnings());
  // Removes the warning, which was put in first, and leaves the error alone in the list. This is
  // the mirror image of the starting state.
  result.issues.erase(result.issues.begin());
  EXPECT_TRUE(result.has_errors());
  EXPECT_FALSE(result.has_warnings());
  // The severity counts, not the code.
  result.issues = {Warning(Code::CANONICAL_CYCLE, {}, "")};
  EXPECT_FALSE(result.has_errors());
}

// One row of the table below. A rule's position in the list is the number that the expected issues
// and their messages use, so inserting a rule in the middle of a row means renumbering its issues.
struct ValidateCase {
  const char* name;
  Rules rules;
  // Changes the outcome for alternative rules only: suppression of a single rule and collapsing of
  // mixed kinds need it, while exact duplicates are reported either way. Several rows therefore
  // come in pairs that differ in this flag.
  bool dedupe;
  // Compared in order, so the entries must follow the sequence of checks and not the rule numbers.
  Issues issues;
};

// Each check runs over all rules before the next one starts: per-rule checks, canonical groups,
// cycles, suppressed single rules, duplicates, then collapsing kinds. In the "every step" row this
// puts the empty rewrite of rule 9 ahead of the shadowing of rule 4, and the cycle of rules 2 and
// 3 ahead of the suppression of rule 5. Within the per-rule check the order is by rule, with the
// match side reported before the rewrite side.
TEST(RewriteValidatorTest, ReportsIssuesInCheckOrder) {
  // Rules written with the simple analyzer: lower-cased words, "the" gone.
  const ValidateCase kCases[] = {
      {"no rules", {}, true, {}},
      {"clean",
       {canonical("nyc", "new york"), equivalent("car", "auto")},
       true,
       {}},
      {"empty match",
       {equivalent("x", "y"), equivalent("The", "x")},
       true,
       {Error(Code::EMPTY_MATCH_TERMS, {1},
              "rule 1 analyzes to no match terms and can never trigger")}},
      {"empty rewrite",
       {canonical("x", "  ")},
       true,
       {Error(
           Code::EMPTY_REWRITE_TERMS, {0},
           "rule 0 analyzes to no rewrite terms and would produce no output")}},
      {"both empty",
       {canonical("the", "")},
       true,
       {Error(Code::EMPTY_MATCH_TERMS, {0},
              "rule 0 analyzes to no match terms and can never trigger"),
        Error(Code::EMPTY_REWRITE_TERMS, {0},
              "rule 0 analyzes to no rewrite terms and would produce no "
              "output")}},
      // Empty rules take no part in the group checks.
      {"empty rules skip groups",
       {canonical("a", "the"), canonical("a", "b"), equivalent("", "b"),
        equivalent("", "b")},
       true,
       {Error(
            Code::EMPTY_REWRITE_TERMS, {0},
            "rule 0 analyzes to no rewrite terms and would produce no output"),
        Error(Code::EMPTY_MATCH_TERMS, {2},
              "rule 2 analyzes to no match terms and can never trigger"),
        Error(Code::EMPTY_MATCH_TERMS, {3},
              "rule 3 analyzes to no match terms and can never trigger")}},
      // A no-op canonical rule conflicts with nothing.
      {"no-op canonical",
       {canonical("Car", "the car"), canonical("car", "auto")},
       true,
       {Warning(Code::NO_OP_CANONICAL_RULE, {0},
                "rule 0 is a no-op after analysis and has no effect")}},
      {"same-terms alternative, dedupe",
       {equivalent("Car", "car")},
       true,
       {Warning(
           Code::SHADOWED_ALTERNATIVE_RULE, {0},
           "rule 0 rewrites to the same analyzed terms and is suppressed by "
           "deduplication")}},
      {"same-terms alternative, no dedupe",
       {equivalent("Car", "car")},
       false,
       {}},
      {"shadowed canonical",
       {canonical("a", "b"), equivalent("x", "y"), canonical("p", "q"),
        canonical("A", "the B"), equivalent("a", "c"), canonical("a", "b")},
       true,
       {Warning(Code::SHADOWED_CANONICAL_RULE, {0, 3},
                "rule 3 is shadowed by earlier canonical rule 0"),
        Warning(Code::SHADOWED_CANONICAL_RULE, {0, 5},
                "rule 5 is shadowed by earlier canonical rule 0")}},
      // A conflict reports the whole group and no shadowing inside it.
      {"conflicting canonical",
       {canonical("New York", "nyc"), equivalent("a", "b"),
        canonical("new  york", "big apple"), canonical("the new york", "NYC")},
       true,
       {Error(
           Code::CONFLICTING_CANONICAL_TARGET, {0, 2, 3},
           "canonical rewrites 0, 2, 3 share analyzed match terms 'new york' "
           "but rewrite to different analyzed targets")}},
      {"two-rule cycle",
       {equivalent("p", "q"), canonical("x", "y"), equivalent("x", "y"),
        canonical("z", "w"), canonical("y", "x")},
       true,
       {Error(Code::CANONICAL_CYCLE, {1, 4},
              "canonical rewrites 1, 4 form a cycle")}},
      {"two-rule cycle, other start",
       {equivalent("p", "q"), canonical("y", "x"), equivalent("x", "y"),
        canonical("z", "w"), canonical("x", "y")},
       true,
       {Error(Code::CANONICAL_CYCLE, {1, 4},
              "canonical rewrites 1, 4 form a cycle")}},
      {"chain", {canonical("x", "y"), canonical("y", "z")}, true, {}},
      {"three-rule cycle",
       {canonical("c", "a"), canonical("b", "c"), canonical("a", "b")},
       true,
       {Error(Code::CANONICAL_CYCLE, {0, 1, 2},
              "canonical rewrites 0, 1, 2 form a cycle")}},
      {"multi-term cycle",
       {canonical("a b", "c"), canonical("c", "A  B")},
       true,
       {Error(Code::CANONICAL_CYCLE, {0, 1},
              "canonical rewrites 0, 1 form a cycle")}},
      // Only the loop is reported, not the rules leading into it.
      {"cycle with a tail",
       {canonical("t", "x"), canonical("x", "y"), canonical("y", "x")},
       true,
       {Error(Code::CANONICAL_CYCLE, {1, 2},
              "canonical rewrites 1, 2 form a cycle")}},
      {"cycle through a conflict",
       {canonical("x", "y"), canonical("y", "x"), canonical("y", "z")},
       true,
       {Error(
           Code::CONFLICTING_CANONICAL_TARGET, {1, 2},
           "canonical rewrites 1, 2 share analyzed match terms 'y' but rewrite "
           "to different analyzed targets")}},
      // The cycle runs through the first rule of a shadowed group.
      {"shadowing before cycle",
       {canonical("a", "b"), canonical("b", "a"), canonical("A", "B")},
       true,
       {Warning(Code::SHADOWED_CANONICAL_RULE, {0, 2},
                "rule 2 is shadowed by earlier canonical rule 0"),
        Error(Code::CANONICAL_CYCLE, {0, 1},
              "canonical rewrites 0, 1 form a cycle")}},
      {"duplicate alternatives",
       {equivalent("x", "y"), equivalent("a", "b"), expansion("a", "c"),
        equivalent("b", "a"), equivalent("A", "the B")},
       true,
       {Warning(Code::DUPLICATE_ALTERNATIVE_RULE, {1, 4},
                "alternative rewrites 1, 4 are exact analyzed duplicates")}},
      {"duplicate alternatives, no dedupe",
       {equivalent("x", "y"), equivalent("a", "b"), expansion("a", "c"),
        equivalent("b", "a"), equivalent("A", "the B")},
       false,
       {Warning(Code::DUPLICATE_ALTERNATIVE_RULE, {1, 4},
                "alternative rewrites 1, 4 are exact analyzed duplicates")}},
      {"collapsing kinds",
       {equivalent("x", "y"), equivalent("a", "b"), equivalent("x", "z"),
        canonical("a", "b"), expansion("a", "b")},
       true,
       {Warning(
           Code::SHADOWED_ALTERNATIVE_RULE, {1, 4},
           "alternative rewrites 1, 4 collapse to one analyzed alternative "
           "when deduplication is enabled")}},
      {"collapsing kinds, no dedupe",
       {equivalent("x", "y"), equivalent("a", "b"), equivalent("x", "z"),
        canonical("a", "b"), expansion("a", "b")},
       false,
       {}},
      {"collapsing kinds with a duplicate",
       {equivalent("x", "y"), equivalent("a", "b"), equivalent("x", "z"),
        canonical("a", "b"), expansion("a", "b"), expansion("a", "c"),
        equivalent("a", "b")},
       true,
       {Warning(Code::DUPLICATE_ALTERNATIVE_RULE, {1, 6},
                "alternative rewrites 1, 6 are exact analyzed duplicates"),
        Warning(Code::SHADOWED_ALTERNATIVE_RULE, {1, 4, 6},
                "alternative rewrites 1, 4, 6 collapse to one analyzed "
                "alternative when deduplication is enabled")}},
      {"collapsing kinds with a duplicate, no dedupe",
       {equivalent("x", "y"), equivalent("a", "b"), equivalent("x", "z"),
        canonical("a", "b"), expansion("a", "b"), expansion("a", "c"),
        equivalent("a", "b")},
       false,
       {Warning(Code::DUPLICATE_ALTERNATIVE_RULE, {1, 6},
                "alternative rewrites 1, 6 are exact analyzed duplicates")}},
      // A group collapses when any member's kind differs from the first's.
      {"collapse after same-kind start",
       {expansion("a", "b"), expansion("a", "b"), equivalent("a", "b")},
       true,
       {Warning(Code::DUPLICATE_ALTERNATIVE_RULE, {0, 1},
                "alternative rewrites 0, 1 are exact analyzed duplicates"),
        Warning(Code::SHADOWED_ALTERNATIVE_RULE, {0, 1, 2},
                "alternative rewrites 0, 1, 2 collapse to one analyzed "
                "alternative when deduplication is enabled")}},
      // Single-rule suppression comes before the group checks.
      {"same-terms alternatives collapsing",
       {equivalent("a", "a"), expansion("A", "a")},
       true,
       {Warning(
            Code::SHADOWED_ALTERNATIVE_RULE, {0},
            "rule 0 rewrites to the same analyzed terms and is suppressed by "
            "deduplication"),
        Warning(
            Code::SHADOWED_ALTERNATIVE_RULE, {1},
            "rule 1 rewrites to the same analyzed terms and is suppressed by "
            "deduplication"),
        Warning(
            Code::SHADOWED_ALTERNATIVE_RULE, {0, 1},
            "alternative rewrites 0, 1 collapse to one analyzed alternative "
            "when deduplication is enabled")}},
      // Canonical and alternative rules are examined apart.
      {"canonical beside alternative",
       {canonical("a", "b"), equivalent("a", "b")},
       true,
       {}},
      // Kinds other than CANONICAL are alternatives, whatever their value.
      {"unknown kind",
       {{"a", "b", static_cast<RewriteKind>(7)},
        {"a", "b", static_cast<RewriteKind>(7)},
        equivalent("a", "b")},
       true,
       {Warning(Code::DUPLICATE_ALTERNATIVE_RULE, {0, 1},
                "alternative rewrites 0, 1 are exact analyzed duplicates"),
        Warning(Code::SHADOWED_ALTERNATIVE_RULE, {0, 1, 2},
                "alternative rewrites 0, 1, 2 collapse to one analyzed "
                "alternative when deduplication is enabled")}},
      // One group per check: the steps' order is fixed.
      {"every step",
       {equivalent("The", "x"),  // 0 empty match
        canonical("a", "A"),     // 1 no-op
        canonical("x", "y"),     // 2
        canonical("y", "x"),     // 3 cycle with 2
        canonical("X", "y"),     // 4 shadowed by 2
        equivalent("m", "m"),    // 5 same terms
        equivalent("m", "n"),    // 6
        equivalent("M", "N"),    // 7 duplicate of 6
        expansion("m", "n"),     // 8 collapses with 6, 7
        canonical("z", "the")},  // 9 empty rewrite
       true,
       {Error(Code::EMPTY_MATCH_TERMS, {0},
              "rule 0 analyzes to no match terms and can never trigger"),
        Warning(Code::NO_OP_CANONICAL_RULE, {1},
                "rule 1 is a no-op after analysis and has no effect"),
        Error(
            Code::EMPTY_REWRITE_TERMS, {9},
            "rule 9 analyzes to no rewrite terms and would produce no output"),
        Warning(Code::SHADOWED_CANONICAL_RULE, {2, 4},
                "rule 4 is shadowed by earlier canonical rule 2"),
        Error(Code::CANONICAL_CYCLE, {2, 3},
              "canonical rewrites 2, 3 form a cycle"),
        Warning(
            Code::SHADOWED_ALTERNATIVE_RULE, {5},
            "rule 5 rewrites to the same analyzed terms and is suppressed by "
            "deduplication"),
        Warning(Code::DUPLICATE_ALTERNATIVE_RULE, {6, 7},
                "alternative rewrites 6, 7 are exact analyzed duplicates"),
        Warning(Code::SHADOWED_ALTERNATIVE_RULE, {6, 7, 8},
                "alternative rewrites 6, 7, 8 collapse to one analyzed "
                "alternative when deduplication is enabled")}},
  };
  // Declared before the validator so that it outlives it: the validator hands back this very
  // object through analyzer(), so it works with the caller's analyzer and not a copy.
  const SimpleAnalyzer simple;
  // One validator serves all rows, so anything it carried over from one rule list to the next
  // would disturb the issues of a later row.
  const RewriteValidator validator(simple);
  for (const ValidateCase& c : kCases) {
    const RewriteValidationResult result =
        validator.validate(with_rules(c.rules, c.dedupe));
    // Severity, code, rule numbers, message and order all take part. In the "conflicting
    // canonical" row rules 0 and 3 agree on the target nyc, but rule 2 goes to big apple, so one
    // issue has to name all three and no shadowing may be reported for rule 3.
    EXPECT_EQ(result.issues, c.issues) << c.name;
    // Derived from the expected issues and not from the result, so that has_errors() and
    // has_warnings() are checked against an independent answer. The conditional below picks which
    // of the two flags to set.
    bool errors = false;
    bool warnings = false;
    for (const RewriteValidationIssue& issue : c.issues) {
      (issue.severity == RewriteValidationSeverity::ERROR ? errors : warnings) =
          true;
    }
    EXPECT_EQ(result.has_errors(), errors) << c.name;
    EXPECT_EQ(result.has_warnings(), warnings) << c.name;
    // Every rule comes back with its terms, whatever its issues.
    ASSERT_EQ(result.rewrites.size(), c.rules.size()) << c.name;
    // The rewrites have to keep the input order, one entry per rule, because entry i is compared
    // with rule i. The size is asserted first, since a shorter list would be read past its end
    // here.
    for (std::size_t i = 0; i < c.rules.size(); ++i) {
      // The definition stays as it was written while the terms are analyzed. For the rule from "A"
      // to "the B" the record keeps those two texts next to the terms a and b. A rule with an
      // empty side keeps an empty term list.
      const ValidatedRewrite expected{i, c.rules[i],
                                      simple.analyze_terms(c.rules[i].match),
                                      simple.analyze_terms(c.rules[i].rewrite)};
      EXPECT_EQ(result.rewrites[i], expected) << c.name << " rule " << i;
    }
    // The overload that takes a bare rule list has no flag to pass, so it can be compared only
    // with rows that have deduplication on.
    if (c.dedupe) {
      EXPECT_EQ(validator.validate(c.rules), result) << c.name;
    }
  }
}

TEST(RewriteValidatorTest, ListsDefaultToDeduplication) {
  const SimpleAnalyzer simple;
  const RewriteValidator validator(simple);
  // Chosen so that the flag matters. Rules 0 and 1 both analyze to a and b but differ in kind, so
  // they collapse. Rule 2 rewrites c to itself and is suppressed. With deduplication off neither
  // is an issue, and no other check applies.
  const Rules rules = {equivalent("a", "b"), expansion("a", "B"),
                       equivalent("c", "C")};
  const RewriteValidationResult on =
      validator.validate(with_rules(rules, true));
  EXPECT_EQ(validator.validate(rules), on);
  EXPECT_EQ(on.issues.size(), 2u);
  // Shows that the flag has an effect on these rules. If it had none, the equality above would
  // hold whatever the default was.
  EXPECT_NE(validator.validate(with_rules(rules, false)), on);
  // Compares addresses: the validator must refer to the analyzer it was given.
  EXPECT_EQ(&validator.analyzer(), &simple);
}

// Groups are visited in the order of their first rule, so issues from
// different groups of one check come out in rule order, run after run.
TEST(RewriteValidatorTest, GroupsComeOutInOrderOfTheirFirstRule) {
  // The groups overlap so that other orders give a different list. Sorting by match terms would
  // put the cycle of c and d before that of k and l, and the conflict on e before the one on p.
  // Ordering by when a group is complete would put rules 2 and 3 first as well, since rule 5
  // closes the other cycle later.
  const Rules rules = {
      canonical("k", "l"),  // 0 cycles with 5
      canonical("f", "g"),  // 1 shadows 6
      canonical("c", "d"),  // 2 cycles with 3
      canonical("d", "c"),  // 3
      canonical("p", "q"),  // 4 conflicts with 8
      canonical("l", "k"),  // 5
      canonical("F", "G"),  // 6
      canonical("e", "h"),  // 7 conflicts with 9
      canonical("p", "r"),  // 8
      canonical("e", "i"),  // 9
      canonical("Z", "y"),  // 10 shadows 11
      canonical("z", "Y"),  // 11
      equivalent("s", "t"), expansion("u", "v"),  equivalent("u", "v"),
      expansion("s", "t"),  equivalent("s", "t"), equivalent("u", "v"),
  };
  // Both conflict messages end in this text. It starts with a space because cat joins the pieces
  // without adding one.
  const std::string kConflict = " but rewrite to different analyzed targets";
  // Conflicts and shadowing belong to the same check, so errors and warnings alternate by the
  // first rule of their group: 1, 4, 7, 10. The cycles start over at rule 0 because they are a
  // later check. Among the alternatives, rules 12 and 16 are duplicates of one kind, and rule 15
  // joins them only in the collapsing group, where kind is ignored.
  const Issues expected = {
      Warning(Code::SHADOWED_CANONICAL_RULE, {1, 6},
              "rule 6 is shadowed by earlier canonical rule 1"),
      Error(Code::CONFLICTING_CANONICAL_TARGET, {4, 8},
            cat({"canonical rewrites 4, 8 share analyzed match terms 'p'",
                 kConflict})),
      Error(Code::CONFLICTING_CANONICAL_TARGET, {7, 9},
            cat({"canonical rewrites 7, 9 share analyzed match terms 'e'",
                 kConflict})),
      Warning(Code::SHADOWED_CANONICAL_RULE, {10, 11},
              "rule 11 is shadowed by earlier canonical rule 10"),
      Error(Code::CANONICAL_CYCLE, {0, 5},
            "canonical rewrites 0, 5 form a cycle"),
      Error(Code::CANONICAL_CYCLE, {2, 3},
            "canonical rewrites 2, 3 form a cycle"),
      Warning(Code::DUPLICATE_ALTERNATIVE_RULE, {12, 16},
              "alternative rewrites 12, 16 are exact analyzed duplicates"),
      Warning(Code::DUPLICATE_ALTERNATIVE_RULE, {14, 17},
              "alternative rewrites 14, 17 are exact analyzed duplicates"),
      Warning(Code::SHADOWED_ALTERNATIVE_RULE, {12, 15, 16},
              "alternative rewrites 12, 15, 16 collapse to one analyzed "
              "alternative when deduplication is enabled"),
      Warning(Code::SHADOWED_ALTERNATIVE_RULE, {13, 14, 17},
              "alternative rewrites 13, 14, 17 collapse to one analyzed "
              "alternative when deduplication is enabled"),
  };
  const SimpleAnalyzer simple;
  const RewriteValidator validator(simple);
  // Repeats the call on the same validator, so an order that depended on an earlier call would
  // show.
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(validator.validate(rules).issues, expected);
  }
}

// The other tests use the simple analyzer, which doesn't stem. Here rules that look different in
// the text become equal through their stems, which shows that the checks go by the terms of the
// analyzer passed in.
TEST(RewriteValidatorTest, EnglishAnalyzerSeesStemsAndStopWords) {
  const EnglishAnalyzer english;
  const RewriteValidator validator(english);
  // Rules are numbered in the order of the text. "->" gives a canonical rule and "=>" an
  // alternative one, which is why two rules that both rewrite to their own terms get different
  // codes: rule 1 is a no-op and rule 2 is suppressed by deduplication.
  const RewriteValidationResult result =
      validator.validate(RewriteLoader().parse(
          "the -> x; running -> runs; shoes => shoe; b -> c; c -> b"));
  // Rule 2 comes last although its number is lower than those in the cycle, because suppressed
  // alternatives are looked for after cycles. The parentheses around the list are needed, as the
  // macro would take the commas inside the braces for argument separators.
  EXPECT_EQ(
      result.issues,
      (Issues{Error(Code::EMPTY_MATCH_TERMS, {0},
                    "rule 0 analyzes to no match terms and can never trigger"),
              Warning(Code::NO_OP_CANONICAL_RULE, {1},
                      "rule 1 is a no-op after analysis and has no effect"),
              Error(Code::CANONICAL_CYCLE, {3, 4},
                    "canonical rewrites 3, 4 form a cycle"),
              Warning(Code::SHADOWED_ALTERNATIVE_RULE, {2},
                      "rule 2 rewrites to the same analyzed terms and is "
                      "suppressed by deduplication")}));
  EXPECT_EQ(result.rewrites.at(1).analyzed_match_terms,
            std::vector<std::string>{"run"});
  // Only the terms are stemmed; the definition still holds the words from the text.
  EXPECT_EQ(result.rewrites.at(1).definition, canonical("running", "runs"));
}

// A search that recursed once per rule would go about a million calls deep on this chain and could
// exhaust the stack, so the validator's cycle search has to manage without such recursion. The
// recursive reference in the random test sees at most 15 rules per round.
TEST(RewriteValidatorTest, MillionRuleCycleIsReportedOnce) {
  constexpr std::uint64_t kRules = 1'000'001;  // r0 -> r1 ... r1000000 -> r0
  Rules rules;
  rules.reserve(kRules);
  for (std::uint64_t i = 0; i < kRules; ++i) {
    // The remainder closes the loop: for the last rule, i = 1000000, (i + 1) % 1000001 is 0, so
    // r1000000 rewrites to r0. Without it the rules would form an open chain with no issue at all.
    rules.push_back(canonical(cat({"r", std::to_string(i)}),
                              cat({"r", std::to_string((i + 1) % kRules)})));
  }
  const SimpleAnalyzer simple;
  const RewriteValidationResult result =
      RewriteValidator(simple).validate(rules);
  // Asserted, not just expected, because front() on an empty list is undefined. A size above one
  // would mean that the same loop was found again from another starting rule.
  ASSERT_EQ(result.issues.size(), 1u);
  const RewriteValidationIssue& issue = result.issues.front();
  EXPECT_EQ(issue.code, Code::CANONICAL_CYCLE);
  EXPECT_EQ(issue.severity, RewriteValidationSeverity::ERROR);
  // The parentheses matter: braces would make a list with the single element 1000001, and the
  // assignments below would write past its end.
  Indices all(kRules);
  std::string message = "canonical rewrites ";
  // Builds the numbers and the message in one pass. Appending in place avoids copying a text of
  // several megabytes for each number.
  for (std::uint64_t i = 0; i < kRules; ++i) {
    all[i] = i;
    if (i > 0) message.append(", ");
    message.append(std::to_string(i));
  }
  message.append(" form a cycle");
  // A plain boolean check keeps a failure short. EXPECT_EQ would try to print both lists, and for
  // the message below two texts of several megabytes.
  EXPECT_TRUE(issue.rule_indices == all);
  EXPECT_TRUE(issue.message == message);
  // Being part of a cycle doesn't remove a rule from the result.
  EXPECT_EQ(result.rewrites.size(), kRules);
}

}  // namespace
}  // namespace kestrune::query
