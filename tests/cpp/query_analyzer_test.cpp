// Tests for the query records, QueryAnalyzer and detail::terms_key.

#include "kestrune/query/query_analyzer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/english_analyzer.h"
#include "kestrune/query/query_parser.h"
#include "kestrune/query/rewrite_loader.h"
#include "query_test_util.h"

namespace kestrune::query {
namespace {

using Terms = std::vector<std::string>;
using Rules = std::vector<RewriteDefinition>;
using Alternatives = std::vector<AnalyzedAlternative>;

// Checks how query text becomes analysed clauses: parsing splits it, the analyzer turns clause
// texts into terms, canonical rules replace a whole term list, and the list that results selects
// the alternatives. Tables of cases build a QueryAnalyzer from a row's rules and compare its
// output with expected records. Rule texts are analysed in the constructor, so another rule set
// needs another analyzer. The number of compiled rules limits the canonical passes, so adding an
// unrelated rule can change where a cycle stops. Further tests call the rewriting and alternative
// steps directly, and use logging and throwing analyzers to show when analysis happens.
constexpr ClauseOccur S = ClauseOccur::SHOULD;
constexpr ClauseOccur M = ClauseOccur::MUST;
constexpr ClauseOccur N = ClauseOccur::MUST_NOT;
constexpr RewriteKind EQ = RewriteKind::EQUIVALENT;
constexpr RewriteKind EX = RewriteKind::EXPANSION;

TEST(QueryRecordsTest, DefaultsAndEnumeratorValues) {
  // The numeric values are pinned, so reordering the enumerators or inserting one in the middle
  // fails here even if all other code still compiles.
  EXPECT_EQ(static_cast<int>(ClauseOccur::SHOULD), 0);
  EXPECT_EQ(static_cast<int>(ClauseOccur::MUST), 1);
  EXPECT_EQ(static_cast<int>(ClauseOccur::MUST_NOT), 2);
  EXPECT_EQ(static_cast<int>(RewriteKind::CANONICAL), 0);
  EXPECT_EQ(static_cast<int>(RewriteKind::EQUIVALENT), 1);
  EXPECT_EQ(static_cast<int>(RewriteKind::EXPANSION), 2);

  // Both kinds default to EQUIVALENT, not to the first enumerator.
  EXPECT_EQ(RewriteDefinition{}.kind, RewriteKind::EQUIVALENT);
  EXPECT_EQ(AnalyzedAlternative{}.kind, RewriteKind::EQUIVALENT);
  // The expected record stands in parentheses because the preprocessor does not treat braces as
  // grouping: the commas inside would otherwise split it into several macro arguments.
  EXPECT_EQ(ParsedClause{}, (ParsedClause{ClauseOccur::SHOULD, "", false}));
  EXPECT_EQ(AnalyzedClause{},
            (AnalyzedClause{ClauseOccur::SHOULD, "", false, {}, {}}));
  EXPECT_TRUE(RewriteDefinition{}.match.empty());
  EXPECT_TRUE(RewriteDefinition{}.rewrite.empty());
  EXPECT_TRUE(AnalyzedAlternative{}.terms.empty());
  EXPECT_TRUE(ParsedQuery{}.text.empty());
  EXPECT_TRUE(ParsedQuery{}.clauses.empty());
  EXPECT_TRUE(AnalyzedQuery{}.text.empty());
  EXPECT_TRUE(AnalyzedQuery{}.clauses.empty());
  const QueryAnalysisOptions options;
  EXPECT_TRUE(options.rewrites.empty());
  EXPECT_TRUE(options.deduplicate_alternatives);
}

TEST(TermsKeyTest, SeparatorBeforeEveryTerm) {
  EXPECT_EQ(detail::terms_key({}), "");
  // A separator in front of each term, not between terms, keeps the empty list apart from a list
  // holding one empty term. Joining with separators in between would give an empty key for both.
  EXPECT_EQ(detail::terms_key({""}), "\x1F");
  EXPECT_EQ(detail::terms_key({"", ""}), "\x1F\x1F");
  // The literal is cut after each \x1F because a hex escape takes in every hex digit that follows;
  // written in one piece, the letters a, b and c would become part of the escape.
  EXPECT_EQ(detail::terms_key({"a", "bc"}),
            "\x1F"
            "a\x1F"
            "bc");
  // Without separators both lists would give "abc". With them the term boundary shows: one key has
  // it after "ab", the other after "a".
  EXPECT_NE(detail::terms_key({"ab", "c"}), detail::terms_key({"a", "bc"}));
  // A space inside a term is not a term boundary, so a key built by joining with spaces would fail
  // here.
  EXPECT_NE(detail::terms_key({"a b"}), detail::terms_key({"a", "b"}));
}

// One row of the table below. Expected clauses list occurrence, text as written, quoted flag,
// terms after canonical rewriting, and then alternatives as pairs of terms and kind.
struct AnalyzeCase {
  const char* name;
  Rules rules;
  bool dedupe;
  // Also the expected text of the result, so it must come back byte for byte, white space
  // included.
  std::string query;
  std::vector<AnalyzedClause> clauses;
};

TEST(QueryAnalyzerTest, AnalyzesClausesWithRewrites) {
  const Rules big_apple = {canonical("big apple", "new york")};
  // For the query nyc, the first rule turns the terms into new york before alternatives are looked
  // up. The second rule therefore matches and adds big apple, while the expansion to gotham does
  // not, since its match is no longer the clause's term list.
  const Rules nyc = {canonical("nyc", "new york"),
                     equivalent("new york", "big apple"),
                     expansion("nyc", "gotham")};
  // Two rules allow two passes: a1 becomes b1, then a1 again, so the input seems unchanged. The
  // three-pass row adds an expansion that matches nothing but raises the limit, and the walk ends
  // on b1.
  const Rules two_way = {canonical("a1", "b1"), canonical("b1", "a1")};
  // With deduplication, the first auto is kept as EQUIVALENT, the later two are skipped as
  // repeats, car is skipped because it equals the clause's own terms, and vehicle is kept. Without
  // it all five rules add an alternative, in rule order.
  const Rules cars = {equivalent("car", "auto"), expansion("car", "auto"),
                      equivalent("car", "car"), expansion("car", "vehicle"),
                      equivalent("car", "auto")};
  // A rule matches the complete term list of one clause. Unquoted big apple is two clauses of one
  // term each, so the two-term rule cannot apply, while the quoted form is one clause with both
  // terms. A clause of stop words stays in the result with no terms, whereas a rule with an empty
  // side after analysis is dropped.
  const AnalyzeCase kCases[] = {
      {"no rules",
       {},
       true,
       "+Foo \"The Bar  baz\" -qux",
       {{M, "Foo", false, {"foo"}, {}},
        {S, "The Bar  baz", true, {"bar", "baz"}, {}},
        {N, "qux", false, {"qux"}, {}}}},
      {"empty query", big_apple, true, "  ", {}},
      {"never across clauses",
       big_apple,
       true,
       "big apple",
       {{S, "big", false, {"big"}, {}}, {S, "apple", false, {"apple"}, {}}}},
      {"phrase matches",
       big_apple,
       true,
       "\"big apple\"",
       {{S, "big apple", true, {"new", "york"}, {}}}},
      {"alternatives after rewriting",
       nyc,
       true,
       "nyc",
       {{S, "nyc", false, {"new", "york"}, {{{"big", "apple"}, EQ}}}}},
      {"whole-list matching",
       nyc,
       true,
       "\"new york city\"",
       {{S, "new york city", true, {"new", "york", "city"}, {}}}},
      {"one direction",
       {equivalent("car", "automobile")},
       true,
       "automobile",
       {{S, "automobile", false, {"automobile"}, {}}}},
      {"stop-word rule dropped",
       {canonical("the", "x"), equivalent("car", "automobile")},
       true,
       "the car",
       {{S, "the", false, {}, {}},
        {S, "car", false, {"car"}, {{{"automobile"}, EQ}}}}},
      {"no-op passed over",
       {canonical("a1", "a1"), canonical("a1", "b1")},
       true,
       "a1",
       {{S, "a1", false, {"b1"}, {}}}},
      {"earliest wins",
       {canonical("a1", "b1"), canonical("a1", "c1")},
       true,
       "a1",
       {{S, "a1", false, {"b1"}, {}}}},
      {"two-rule cycle, two passes",
       two_way,
       true,
       "a1",
       {{S, "a1", false, {"a1"}, {}}}},
      {"two-rule cycle, three passes",
       {canonical("a1", "b1"), canonical("b1", "a1"), expansion("z", "w")},
       true,
       "a1",
       {{S, "a1", false, {"b1"}, {}}}},
      {"deduplication on",
       cars,
       true,
       "car",
       {{S, "car", false, {"car"}, {{{"auto"}, EQ}, {{"vehicle"}, EX}}}}},
      {"deduplication off",
       cars,
       false,
       "car",
       {{S,
         "car",
         false,
         {"car"},
         {{{"auto"}, EQ},
          {{"auto"}, EX},
          {{"car"}, EQ},
          {{"vehicle"}, EX},
          {{"auto"}, EQ}}}}},
      {"excluded clause",
       {equivalent("car", "automobile")},
       true,
       "-car",
       {{N, "car", false, {"car"}, {{{"automobile"}, EQ}}}}},
      {"rule texts are analysed",
       {equivalent("The CAR", "Auto  Mobile")},
       true,
       "CAR",
       {{S, "CAR", false, {"car"}, {{{"auto", "mobile"}, EQ}}}}},
      // Alternatives are neither rewritten nor expanded further.
      {"alternatives are final",
       {canonical("car", "auto"), equivalent("auto", "vehicle"),
        canonical("vehicle", "truck"), equivalent("vehicle", "lorry")},
       true,
       "car",
       {{S, "car", false, {"auto"}, {{{"vehicle"}, EQ}}}}},
      {"stop words only",
       {canonical("the", "x")},
       true,
       "+the -\"The\"",
       {{M, "the", false, {}, {}}, {N, "The", true, {}, {}}}},
  };
  const SimpleAnalyzer simple;
  for (const AnalyzeCase& c : kCases) {
    const QueryAnalyzer analyzer(simple, with_rules(c.rules, c.dedupe));
    const AnalyzedQuery result = analyzer.analyze(c.query);
    EXPECT_EQ(result.text, c.query) << c.name;
    EXPECT_EQ(result.clauses, c.clauses) << c.name;
  }
}

TEST(QueryAnalyzerTest, EnglishAnalyzerEndToEnd) {
  const EnglishAnalyzer english;
  const RewriteLoader loader;
  // The three arrows load as different kinds: "->" replaces the terms, "=>" adds an EQUIVALENT
  // alternative and "~>" adds an EXPANSION.
  const QueryAnalyzer analyzer(
      english, with_rules(loader.parse("nyc -> new york; New York => big apple;"
                                       "Running Shoes ~> sneakers; the -> x")));
  // NYC is analysed to nyc, rewritten to new york, and that list then meets the rule written as
  // New York. The alternative holds the stem "appl" because rewrite texts go through the same
  // analyzer as the query; the clause text stays as typed.
  EXPECT_EQ(analyzer.analyze("+NYC hotels").clauses,
            (std::vector<AnalyzedClause>{
                {M, "NYC", false, {"new", "york"}, {{{"big", "appl"}, EQ}}},
                {S, "hotels", false, {"hotel"}, {}}}));
  // Inflections meet at their stems; the stop-word rule was dropped.
  EXPECT_EQ(
      analyzer.analyze("\"the running shoe\" -runs the").clauses,
      (std::vector<AnalyzedClause>{
          {S, "the running shoe", true, {"run", "shoe"}, {{{"sneaker"}, EX}}},
          {N, "runs", false, {"run"}, {}},
          {S, "the", false, {}, {}}}));
}

// Runs canonical rewriting on term lists as given (not analysed).
struct CanonicalCase {
  const char* name;
  Rules rules;
  // Goes straight to apply_canonical_rewrites, while the rules above still pass through the
  // analyzer. That is why the input "A" misses a rule for "a".
  Terms input;
  Terms expected;
};

TEST(QueryAnalyzerTest, CanonicalRewritesFollowChainsUpToThePassLimit) {
  const Rules two = {canonical("a", "b"), canonical("b", "a")};
  // Takes the rules by value and extends the copy, so the shared two-rule cycle keeps its length,
  // and with it its pass limit, for the other rows.
  const auto plus = [](Rules rules, RewriteDefinition extra) {
    rules.push_back(std::move(extra));
    return rules;
  };
  // The result for a cycle depends on the parity of the compiled rule count: two passes from a
  // give b, a; a third gives b. A no-op rule still counts towards the limit although it never
  // changes a list, but a rule with "the" on either side is dropped and leaves the limit at two.
  const CanonicalCase kCases[] = {
      {"no rules", {}, {"a"}, {"a"}},
      {"empty input", two, {}, {}},
      {"chain", {canonical("a", "b"), canonical("b", "c")}, {"a"}, {"c"}},
      {"chain, rules reversed",
       {canonical("b", "c"), canonical("a", "b")},
       {"a"},
       {"c"}},
      {"earliest wins",
       {canonical("a", "b"), canonical("a", "c")},
       {"a"},
       {"b"}},
      {"no-op skipped",
       {canonical("a", "a"), canonical("a", "c")},
       {"a"},
       {"c"}},
      {"only no-op", {canonical("a", "a")}, {"a"}, {"a"}},
      {"alternatives are not canonical", {equivalent("a", "b")}, {"a"}, {"a"}},
      {"whole list only", {canonical("a", "x")}, {"a", "b"}, {"a", "b"}},
      {"multi-term match",
       {canonical("a b", "x y z")},
       {"a", "b"},
       {"x", "y", "z"}},
      {"term order matters", {canonical("a b", "x")}, {"b", "a"}, {"b", "a"}},
      {"input is not analysed", {canonical("a", "b")}, {"A"}, {"A"}},
      // Two passes for the bare cycle; every further compiled rule, of any
      // kind, adds a pass. Dropped rules do not count.
      {"cycle, 2 rules", two, {"a"}, {"a"}},
      {"cycle + canonical", plus(two, canonical("x", "y")), {"a"}, {"b"}},
      {"cycle + equivalent", plus(two, equivalent("x", "y")), {"a"}, {"b"}},
      {"cycle + expansion", plus(two, expansion("x", "y")), {"a"}, {"b"}},
      {"cycle + no-op", plus(two, canonical("x", "x")), {"a"}, {"b"}},
      {"cycle + dropped", plus(two, canonical("the", "y")), {"a"}, {"a"}},
      {"cycle + dropped rewrite",
       plus(two, equivalent("y", "The")),
       {"a"},
       {"a"}},
      {"cycle from b", two, {"b"}, {"b"}},
      // A lead-in before the cycle: x a b | a b ...
      {"lead-in, 3 rules",
       {canonical("x", "a"), canonical("a", "b"), canonical("b", "a")},
       {"x"},
       {"a"}},
      {"lead-in, 4 rules",
       {canonical("x", "a"), canonical("a", "b"), canonical("b", "a"),
        equivalent("q", "r")},
       {"x"},
       {"b"}},
      {"lead-in, 5 rules",
       {canonical("x", "a"), canonical("a", "b"), canonical("b", "a"),
        equivalent("q", "r"), equivalent("q", "s")},
       {"x"},
       {"a"}},
  };
  const SimpleAnalyzer simple;
  for (const CanonicalCase& c : kCases) {
    const QueryAnalyzer analyzer(simple, with_rules(c.rules));
    EXPECT_EQ(analyzer.apply_canonical_rewrites(c.input), c.expected) << c.name;
  }
}

TEST(QueryAnalyzerTest, ThreeCycleStopsWherePassLimitFalls) {
  const SimpleAnalyzer simple;
  const Terms names[] = {{"a"}, {"b"}, {"c"}};
  // Gives limits of 3 to 10 passes, so every remainder modulo the cycle length occurs at least
  // twice.
  for (std::size_t fillers = 0; fillers <= 7; ++fillers) {
    Rules rules = {canonical("a", "b"), canonical("b", "c"),
                   canonical("c", "a")};
    for (std::size_t f = 0; f < fillers; ++f) {
      // The fillers match f0, f1 and so on, which the cycle never reaches, and expansions take no
      // part in canonical rewriting. Their one effect is to raise the pass limit.
      rules.push_back(expansion(cat({"f", std::to_string(f)}), "g"));
    }
    const QueryAnalyzer analyzer(simple, with_rules(rules));
    // Equal to the limit only because no rule here is dropped; a filler containing just a stop
    // word would make this count too high.
    const std::size_t passes = rules.size();
    for (std::size_t start = 0; start < 3; ++start) {
      // Each pass moves one name forward. With one filler there are four passes, so from a the
      // walk is b, c, a, b, and (0 + 4) % 3 = 1 selects b.
      EXPECT_EQ(analyzer.apply_canonical_rewrites(names[start]),
                names[(start + passes) % 3])
          << passes << " passes from " << names[start][0];
    }
  }
}

TEST(QueryAnalyzerTest, AppendAlternativesRespectsExistingOnes) {
  const SimpleAnalyzer simple;
  const Rules rules = {equivalent("car", "auto"), expansion("car", "vehicle"),
                       equivalent("car", "car")};
  // The held alternative has the same terms as the first rule's rewrite but another kind, which
  // shows that deduplication compares terms and ignores the kind.
  const AnalyzedClause clause{
      S, "unused text", false, {"car"}, {{{"auto"}, EX}}};

  // Deduplication also looks at alternatives present before the call, and
  // the first one keeps its kind.
  AnalyzedClause on = clause;
  QueryAnalyzer(simple, with_rules(rules, true))
      .append_rewrite_alternatives(on);
  EXPECT_EQ(on.alternatives, (Alternatives{{{"auto"}, EX}, {{"vehicle"}, EX}}));
  // A second call adds nothing, since vehicle is now held as well. With deduplication the step can
  // be repeated without growing the list.
  QueryAnalyzer(simple, with_rules(rules, true))
      .append_rewrite_alternatives(on);
  EXPECT_EQ(on.alternatives, (Alternatives{{{"auto"}, EX}, {{"vehicle"}, EX}}));
  EXPECT_EQ(on.terms, Terms{"car"});
  EXPECT_EQ(on.text, "unused text");

  // Without deduplication the same clause gains all three rewrites behind the held one, in rule
  // order, even the one equal to its own terms.
  AnalyzedClause off = clause;
  QueryAnalyzer(simple, with_rules(rules, false))
      .append_rewrite_alternatives(off);
  EXPECT_EQ(
      off.alternatives,
      (Alternatives{
          {{"auto"}, EX}, {{"auto"}, EQ}, {{"vehicle"}, EX}, {{"car"}, EQ}}));

  // Nothing for a clause without terms, whatever its text says.
  AnalyzedClause empty{S, "car", false, {}, {{{"x"}, RewriteKind::CANONICAL}}};
  const AnalyzedClause before = empty;
  QueryAnalyzer(simple, with_rules(rules, false))
      .append_rewrite_alternatives(empty);
  // Comparing the whole record also shows that the alternative held before the call survives. The
  // text "car" would have matched two different rewrites if it were consulted.
  EXPECT_EQ(empty, before);

  // Matching uses the terms as given.
  AnalyzedClause upper{S, "car", false, {"CAR"}, {}};
  // The rules match the lower-case car, and this step does not analyse or normalise the clause's
  // terms again, so "CAR" finds nothing.
  QueryAnalyzer(simple, with_rules(rules)).append_rewrite_alternatives(upper);
  EXPECT_TRUE(upper.alternatives.empty());
}

TEST(QueryAnalyzerTest, AnalyzeTextIsAnalyzeOfParse) {
  const SimpleAnalyzer simple;
  const QueryAnalyzer analyzer(simple, with_rules({canonical("nyc", "new york"),
                                                   equivalent("car", "auto")}));
  const QueryParser parser;
  // The inputs include an empty query, a quote inside a word, a phrase without its closing quote
  // and prefixes standing alone, where a separate parsing path for text would be most likely to
  // differ.
  for (const char* text : {"", "nyc", "+nyc -\"The Car\" car\"x",
                           "\"unterminated nyc", "+ - ++car"}) {
    EXPECT_EQ(analyzer.parse(text), parser.parse(text)) << text;
    EXPECT_EQ(analyzer.analyze(text), analyzer.analyze(parser.parse(text)))
        << text;
  }
  // analyze(query) works from the record as given, text included.
  const ParsedQuery hand{"anything", {{N, "NYC", true}, {S, "", false}}};
  // The parser emits no clause with empty text, so the second clause can only come from a record
  // built by hand. It must stay in place with no terms, as clauses are carried over one for one.
  EXPECT_EQ(analyzer.analyze(hand),
            (AnalyzedQuery{"anything",
                           {{N, "NYC", true, {"new", "york"}, {}},
                            {S, "", false, {}, {}}}}));
}

TEST(QueryAnalyzerTest, KeepsOptionsAndAnalysesEveryRuleTextInOrder) {
  std::vector<std::string> log;
  const SimpleAnalyzer logging(&log);
  // Includes a stop-word match, an empty rewrite and an exact duplicate. Deduplication is set to
  // false, the opposite of the default, so the options comparison would notice a flag that was not
  // kept.
  const QueryAnalysisOptions options = with_rules(
      {canonical("The", "x"), equivalent("Car", ""), equivalent("Car", "Car"),
       equivalent("Car", "Car"), expansion("A B", "c")},
      false);
  const QueryAnalyzer analyzer(logging, options);
  // Rules stay as written, dropped and duplicated ones included.
  EXPECT_EQ(analyzer.options(), options);
  // Five rules give ten entries, match before rewrite. The rewrite "x" is analysed even though
  // "The" already yields no terms, and repeated texts are analysed again each time.
  EXPECT_EQ(log, (std::vector<std::string>{"The", "x", "Car", "", "Car", "Car",
                                           "Car", "Car", "A B", "c"}));
  // Removes the constructor's entries, so the next check also proves that analysing a query does
  // not analyse the rules again. It sees one text per clause, without prefix or quotes.
  log.clear();
  (void)analyzer.analyze("+car  \"a b\"");
  EXPECT_EQ(log, (std::vector<std::string>{"car", "a b"}));
}

// Throws from analysis of any text holding "boom".
class ThrowingAnalyzer final : public Analyzer {
 public:
  std::vector<Token> create_tokens(std::string_view text) const override {
    // The failure starts at the first stage, before filters run. Other texts behave as they do
    // under SimpleAnalyzer, so the same object can serve both failing and succeeding calls.
    if (text.find("boom") != std::string_view::npos) {
      throw std::runtime_error("boom");
    }
    return simple_.create_tokens(text);
  }
  void apply_token_filters(std::vector<Token>& tokens) const override {
    simple_.apply_token_filters(tokens);
  }
  std::string normalize_text(std::string_view text) const override {
    return simple_.normalize_text(text);
  }

 private:
  SimpleAnalyzer simple_;
};

TEST(QueryAnalyzerTest, AnalyzerExceptionsPassThrough) {
  const ThrowingAnalyzer throwing;
  // Construction itself throws, because rule texts are analysed there; the bad text is on the
  // rewrite side, so both sides are covered by the constructor's analysis.
  EXPECT_THROW(QueryAnalyzer(throwing, with_rules({equivalent("a", "boom")})),
               std::runtime_error);
  const QueryAnalyzer analyzer(throwing, with_rules({equivalent("a", "b")}));
  // The first clause analyses without trouble and the second throws, so the caller gets the
  // exception and no partial result.
  EXPECT_THROW((void)analyzer.analyze("a boom"), std::runtime_error);
  // The same analyzer still gives the full answer after the failed call, so an exception during a
  // query leaves its rules usable.
  EXPECT_EQ(analyzer.analyze("a").clauses.at(0).alternatives,
            (Alternatives{{{"b"}, EQ}}));
}

}  // namespace
}  // namespace kestrune::query
