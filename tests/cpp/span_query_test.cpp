// Tests for the span mode: SpanQueryAnalyzer on a table of queries, its
// scan against QueryParser, and the analyzer against the plain reference
// matcher on random small-vocabulary rule sets and queries.

#include "kestrune/query/span_query.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kestrune/english_analyzer.h"
#include "kestrune/query/query_analyzer.h"
#include "kestrune/query/query_parser.h"
#include "kestrune/query/rewrite_loader.h"
#include "query/span_parser.h"
#include "query_test_util.h"
#include "span_reference.h"

namespace kestrune::query {
namespace {

// A clause as "text=terms", each term with "^N" when its increment is not
// 1, then " |kind terms" per alternative, " ~N" for a slop and " *" for a
// prefix; occur and quotes as typed.
std::string describe(const SpanClause& c) {
  std::string out = c.occur == ClauseOccur::MUST       ? "+"
                    : c.occur == ClauseOccur::MUST_NOT ? "-"
                                                       : "";
  out += c.quoted ? cat({"\"", c.text, "\""}) : c.text;
  out += "=";
  for (std::size_t i = 0; i < c.terms.size(); ++i) {
    if (i) out += " ";
    out += c.terms[i];
    if (c.increments.at(i) != 1) out += "^" + std::to_string(c.increments[i]);
  }
  for (const AnalyzedAlternative& a : c.alternatives) {
    out += a.kind == RewriteKind::EQUIVALENT ? " |eq" : " |ex";
    for (const std::string& t : a.terms) out += " " + t;
  }
  if (c.slop) out += " ~" + std::to_string(*c.slop);
  if (c.prefix) out += " *";
  return out;
}

std::vector<std::string> describe(const SpanQuery& q) {
  std::vector<std::string> out;
  for (const SpanClause& c : q.clauses) out.push_back(describe(c));
  return out;
}

struct Case {
  const char* rules;
  const char* query;
  std::vector<std::string> clauses;
};

TEST(SpanQueryTest, ExamplesWithTheEnglishAnalyzer) {
  const EnglishAnalyzer english;
  const std::vector<Case> cases = {
      // A span inside a run; the same words quoted are one clause as today.
      {"new york -> nyc", "cheap new york hotels",
       {"cheap=cheap", "new york=nyc", "hotels=hotel"}},
      {"new york -> nyc", "\"new york\"", {"\"new york\"=nyc"}},
      // Stop words inside a span count as in a clause; alternatives attach.
      {"bank of america => boa", "my bank of america card",
       {"my=my", "bank of america=bank america^2 |eq boa", "card=card"}},
      // A stop word at a span's edge joins it (leftmost-longest).
      {"new york -> nyc", "the new york", {"the new york=nyc^2"}},
      {"new york -> nyc", "new york the", {"new york the=nyc"}},
      // A span at the end of a run; a run of one word.
      {"new york -> nyc", "cheap new york", {"cheap=cheap", "new york=nyc"}},
      {"new york -> nyc; york -> yk", "york", {"york=yk"}},
      // Overlapping candidates: leftmost wins, then longest.
      {"new york -> nyc; york city -> yc", "new york city",
       {"new york=nyc", "city=citi"}},
      {"york -> yk; new york city -> nyc", "new york city",
       {"new york city=nyc"}},
      {"new york -> nyc; new york city -> big apple", "new york city",
       {"new york city=big appl"}},
      // A longer candidate that fails falls back to the longest that matched.
      {"new york -> nyc; new york city hall -> x", "new york city",
       {"new york=nyc", "city=citi"}},
      // "+", "-", phrases and prefixes never join a run.
      {"new york -> nyc", "new +york", {"new=new", "+york=york"}},
      {"new york -> nyc", "new -york", {"new=new", "-york=york"}},
      {"new york -> nyc", "new \"york\"", {"new=new", "\"york\"=york"}},
      {"new york -> nyc", "new york*", {"new=new", "york*=york *"}},
      {"new york -> nyc", "new * york", {"new=new", "york=york"}},
      // Chains and cycles inside spans, as for whole clauses.
      {"new york -> nyc; nyc -> gotham", "cheap new york",
       {"cheap=cheap", "new york=gotham"}},
      {"new york -> nyc; nyc -> gotham", "in new york",
       {"in new york=gotham^2"}},
      {"a1 b1 -> c1; c1 -> a1 b1", "x a1 b1 y",
       {"x=x", "a1 b1=a1 b1", "y=y"}},
      // Phrases: canonical rules on sub-spans, alternatives on the whole.
      {"nyc -> new york", "\"cheap nyc hotels\"",
       {"\"cheap nyc hotels\"=cheap new york hotel"}},
      {"nyc -> new york; nyc => gotham", "\"cheap nyc\"",
       {"\"cheap nyc\"=cheap new york"}},
      {"nyc -> new york; new york => big apple", "\"nyc\"",
       {"\"nyc\"=new york |eq big appl"}},
      {"a1 -> x1; a1 b1 -> y1", "\"a1 b1 a1\"", {"\"a1 b1 a1\"=y1 x1"}},
      // Positions: gaps of stop words kept, rule terms take the rule's.
      {"", "\"love the format\"", {"\"love the format\"=love format^2"}},
      {"nyc -> the big apple", "\"nyc of the world\"",
       {"\"nyc of the world\"=big^2 appl world^3"}},
      {"nyc -> new york", "\"love the nyc\"",
       {"\"love the nyc\"=love new^2 york"}},
      // Slop: a number right after the closing quote; else a word.
      {"", "\"big dogs\"~3", {"\"big dogs\"=big dog ~3"}},
      {"", "\"dogs cats\"~12 fish",
       {"\"dogs cats\"=dog cat ~12", "fish=fish"}},
      {"", "\"dogs\"~ x", {"\"dogs\"=dog", "~=", "x=x"}},
      {"", "\"dogs\"~3x", {"\"dogs\"=dog", "~3x=3x"}},
      {"", "\"dogs\" ~3", {"\"dogs\"=dog", "~3=3"}},
      {"", "+\"dogs\"~0", {"+\"dogs\"=dog ~0"}},
      // Prefixes: normalized, not stemmed, not stop-filtered, never
      // rewritten; a lone "*" adds nothing.
      {"runn -> x", "Running* the* Dog's* *", {"Running*=running *",
                                               "the*=the *", "Dog's*=dog *"}},
      {"run -> sprint", "-run*", {"-run*=run *"}},
      {"", "** +*", {}},
  };
  for (const Case& c : cases) {
    const SpanQueryAnalyzer spans(english,
                                  with_rules(RewriteLoader().parse(c.rules)));
    EXPECT_EQ(describe(spans.analyze(c.query)), c.clauses)
        << "rules: " << c.rules << "\nquery: " << c.query;
  }
}

TEST(SpanQueryTest, WordsAndByteRanges) {
  const SimpleAnalyzer simple;
  const SpanQueryAnalyzer spans(
      simple, with_rules({canonical("new york", "nyc"),
                          canonical("b c", "x")}));
  const SpanQuery q =
      spans.analyze("cheap  new york +hotels \"a b c\"~2 -run* * last");
  struct Where {
    std::string text;
    std::uint64_t first_word, last_word, start, end;
  };
  const std::vector<Where> expected = {{"cheap", 0, 0, 0, 5},
                                       {"new york", 1, 2, 7, 15},
                                       {"hotels", 3, 3, 16, 23},
                                       {"a b c", 4, 6, 24, 33},
                                       {"run*", 7, 7, 34, 39},
                                       {"last", 9, 9, 42, 46}};
  ASSERT_EQ(q.clauses.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SpanClause& c = q.clauses[i];
    EXPECT_EQ(c.text, expected[i].text);
    EXPECT_EQ(c.first_word, expected[i].first_word) << c.text;
    EXPECT_EQ(c.last_word, expected[i].last_word) << c.text;
    EXPECT_EQ(c.start, expected[i].start) << c.text;
    EXPECT_EQ(c.end, expected[i].end) << c.text;
  }
  EXPECT_EQ(q.clauses[3].terms, (std::vector<std::string>{"a", "x"}));
}

TEST(SpanQueryTest, TraceNamesTheRulesAndTheirWords) {
  const SimpleAnalyzer simple;
  const SpanQueryAnalyzer spans(
      simple, with_rules({equivalent("new york", "big apple"),
                          canonical("nyc", "new york"),
                          canonical("b", "c"), canonical("c", "b")}));
  const SpanQueryTrace t = spans.trace("in new york \"x nyc\" b");
  EXPECT_EQ(t.query, spans.analyze("in new york \"x nyc\" b"));
  ASSERT_EQ(t.clauses.size(), 4u);
  EXPECT_EQ(t.clauses[1].span_rule, 0u);
  EXPECT_EQ(t.clauses[1].alternative_rules, (std::vector<std::uint64_t>{0}));
  ASSERT_EQ(t.clauses[2].rewrites.size(), 1u);
  const SpanRewrite& r = t.clauses[2].rewrites[0];
  EXPECT_EQ(r.first_word, 4u);
  EXPECT_EQ(r.last_word, 4u);
  EXPECT_EQ(r.before, (std::vector<std::string>{"nyc"}));
  EXPECT_EQ(r.after, (std::vector<std::string>{"new", "york"}));
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(r.steps[0].rule_index, 1u);
  EXPECT_EQ(t.clauses[2].alternative_rules, std::vector<std::uint64_t>{});
  ASSERT_EQ(t.clauses[3].rewrites.size(), 1u);
  EXPECT_EQ(t.clauses[3].rewrites[0].end, CanonicalEnd::PASS_LIMIT);
  EXPECT_EQ(t.clauses[3].rewrites[0].cycle_length, 2u);
}

// The scan finds QueryParser's clauses, with "~N" after a phrase taken as
// its slop instead of a word and words ending in "*" cut there.
TEST(SpanQueryTest, ScanAgreesWithTheParser) {
  std::mt19937 rng(7);
  const std::string pieces[] = {"a", "b", " ", " ", "\"", "+", "-", "~",
                                "3", "*", "\t", "x~2"};
  const QueryParser parser;
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    const int length = static_cast<int>(rng() % 12);
    for (int i = 0; i < length; ++i) text += pieces[rng() % std::size(pieces)];
    const ParsedQuery parsed = parser.parse(text);
    const detail::SpanScan scan = detail::scan_span_query(text);
    std::size_t p = 0;
    for (const detail::SpanUnit& unit : scan.units) {
      ASSERT_LT(p, parsed.clauses.size()) << text;
      const ParsedClause& clause = parsed.clauses[p++];
      EXPECT_EQ(clause.occur, unit.occur) << text;
      EXPECT_EQ(clause.quoted, unit.kind == detail::SpanUnit::Kind::PHRASE);
      std::string_view cut = clause.text;
      if (!clause.quoted) {
        while (!cut.empty() && cut.back() == '*') cut.remove_suffix(1);
      }
      EXPECT_EQ(text.substr(unit.text.start, unit.text.end - unit.text.start),
                cut)
          << text;
      if (unit.slop) {
        // The parser saw the "~N" as a word of its own.
        ASSERT_LT(p, parsed.clauses.size()) << text;
        EXPECT_EQ(parsed.clauses[p++].text, cat({"~", std::to_string(*unit.slop)}))
            << text;
      }
    }
    // An empty phrase's "~N" is consumed with it.
    if (p != parsed.clauses.size()) {
      EXPECT_NE(text.find("\"\"~"), std::string::npos) << text;
    }
  }
}

// Rules and queries over a few words, so that spans overlap, chains and
// cycles form, stop words fall inside and at the edges of spans.
TEST(SpanQueryTest, MatchesTheReferenceOnRandomRulesAndQueries) {
  const SimpleAnalyzer simple;
  const EnglishAnalyzer english;
  const std::vector<std::string> words = {"a",   "b",    "c",     "d",
                                          "the", "a-b",  "of",    "dogs",
                                          "dog", "b's",  "c-the", "A"};
  std::mt19937 rng(18);
  const auto phrase = [&](int max) {
    std::string out;
    const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(max));
    for (int i = 0; i < n; ++i) {
      if (i) out += " ";
      out += words[rng() % words.size()];
    }
    return out;
  };
  std::size_t spans_seen = 0;
  for (int set = 0; set < 300; ++set) {
    std::vector<RewriteDefinition> rules;
    const int count = static_cast<int>(rng() % 8);
    for (int r = 0; r < count; ++r) {
      rules.push_back({phrase(3), phrase(2),
                       static_cast<RewriteKind>(rng() % 3 == 0 ? 1 + rng() % 2
                                                               : 0)});
    }
    const QueryAnalysisOptions options = with_rules(rules, rng() % 4 != 0);
    for (const Analyzer* analyzer :
         {static_cast<const Analyzer*>(&simple),
          static_cast<const Analyzer*>(&english)}) {
      const SpanQueryAnalyzer spans(*analyzer, options);
      const SpanReference reference(*analyzer, options);
      for (int q = 0; q < 20; ++q) {
        std::string text;
        const int n = static_cast<int>(rng() % 7);
        for (int i = 0; i < n; ++i) {
          const auto form = rng() % 10;
          if (i) text += " ";
          if (form == 0) {
            text += "\"" + phrase(4) + "\"";
            if (rng() % 2) text += "~" + std::to_string(rng() % 5);
          } else if (form == 1) {
            text += (rng() % 2 ? "+" : "-") + phrase(1);
          } else if (form == 2) {
            text += phrase(1) + "*";
          } else {
            text += phrase(1);
          }
        }
        const SpanQuery got = spans.analyze(text);
        ASSERT_EQ(describe(got), describe(reference.analyze(text)))
            << "query: " << text << "\nrules: "
            << ::testing::PrintToString(options.rewrites);
        ASSERT_EQ(got, reference.analyze(text)) << text;
        ASSERT_EQ(spans.trace(text).query, got) << text;
        for (const SpanClause& c : got.clauses) {
          if (!c.quoted && c.last_word > c.first_word) ++spans_seen;
        }
      }
    }
  }
  EXPECT_GT(spans_seen, 100u);
}

// One analyzer on several threads at once gives each the result it gives
// alone (run under ThreadSanitizer by make test).
TEST(SpanQueryTest, ConcurrentQueriesGiveTheSameResults) {
  const EnglishAnalyzer english;
  const SpanQueryAnalyzer spans(
      english, with_rules(RewriteLoader().parse(
                   "new york -> nyc; nyc => big apple; bank of america ~> "
                   "boa; a1 -> b1; b1 -> a1")));
  const std::vector<std::string> queries = {
      "cheap new york hotels", "\"love the nyc\"~2 run*",
      "+bank of america -new york", "x a1 the y"};
  std::vector<SpanQuery> expected;
  for (const std::string& q : queries) expected.push_back(spans.analyze(q));
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        const std::size_t i = static_cast<std::size_t>(round + t) % queries.size();
        if (spans.analyze(queries[i]) != expected[i]) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace kestrune::query
