// The query analyzer's rule index against a plain scan of the rules in rule
// order, on random rule sets: duplicate match keys, no-op rules, dropped
// rules, chains, loops of every length and tails leading into them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/query/query_analyzer.h"
#include "kestrune/query/rule_index.h"
#include "query_test_util.h"

namespace kestrune::query {
namespace {

using Terms = std::vector<std::string>;
using Alternatives = std::vector<AnalyzedAlternative>;

// Canonical rewriting as the plain loop of at most N passes, each scanning
// the rules from the first, and the alternative lookup as one scan.
struct Reference {
  struct Rule {
    Terms match;
    Terms rewrite;
    RewriteKind kind;
  };
  std::vector<Rule> rules;
  bool dedupe;

  Reference(const Analyzer& analyzer, const QueryAnalysisOptions& options)
      : dedupe(options.deduplicate_alternatives) {
    for (const RewriteDefinition& r : options.rewrites) {
      Rule rule{analyzer.analyze_terms(r.match),
                analyzer.analyze_terms(r.rewrite), r.kind};
      if (!rule.match.empty() && !rule.rewrite.empty()) rules.push_back(rule);
    }
  }

  Terms canonical(const Terms& terms) const {
    Terms current = terms;
    if (current.empty()) return current;
    for (std::size_t pass = 0; pass < rules.size(); ++pass) {
      const Rule* hit = nullptr;
      for (const Rule& rule : rules) {
        if (rule.kind == RewriteKind::CANONICAL && rule.match == current &&
            rule.rewrite != current) {
          hit = &rule;
          break;
        }
      }
      if (hit == nullptr) return current;
      current = hit->rewrite;
    }
    return current;
  }

  Alternatives alternatives(const Terms& terms) const {
    Alternatives out;
    if (terms.empty()) return out;
    for (const Rule& rule : rules) {
      if (rule.kind == RewriteKind::CANONICAL || rule.match != terms) continue;
      bool skip = false;
      if (dedupe) {
        skip = rule.rewrite == terms;
        for (const AnalyzedAlternative& a : out)
          skip = skip || a.terms == rule.rewrite;
      }
      if (!skip) out.push_back({rule.rewrite, rule.kind});
    }
    return out;
  }
};

// Now and then a kind outside the enumeration: any kind but CANONICAL is an
// alternative, and its value is carried through as it is.
RewriteKind random_kind(std::mt19937& rng) {
  const int k = std::uniform_int_distribution<int>(0, 5)(rng);
  if (k < 3) return RewriteKind::CANONICAL;
  if (k == 3) return RewriteKind::EQUIVALENT;
  if (rng() % 8 != 0) return RewriteKind::EXPANSION;
  static constexpr std::int32_t kOdd[] = {3, 0x7E, 0x7F, 200, -1, INT32_MIN};
  return static_cast<RewriteKind>(kOdd[rng() % std::size(kOdd)]);
}

// Checks canonical rewriting and alternatives of every input against the
// reference; returns how many inputs the rules rewrote.
std::size_t expect_same(const Analyzer& analyzer,
                        const QueryAnalysisOptions& options,
                        const std::vector<Terms>& inputs) {
  const QueryAnalyzer index(analyzer, options);
  const Reference reference(analyzer, options);
  std::size_t rewritten = 0;
  for (const Terms& input : inputs) {
    const Terms expected = reference.canonical(input);
    EXPECT_EQ(index.apply_canonical_rewrites(input), expected)
        << "input " << ::testing::PrintToString(input) << " rules "
        << ::testing::PrintToString(options.rewrites);
    if (expected != input) ++rewritten;
    AnalyzedClause clause{ClauseOccur::SHOULD, "", false, expected, {}};
    index.append_rewrite_alternatives(clause);
    EXPECT_EQ(clause.alternatives, reference.alternatives(expected))
        << "rules " << ::testing::PrintToString(options.rewrites);
  }
  return rewritten;
}

TEST(RuleIndexTest, OrdersByCountThenLengthThenBytes) {
  using detail::compare_terms;
  using detail::encode_terms;
  using detail::search_key;
  const std::string x239(239, 'x');  // lengths around the one-byte limit
  const std::string x240(240, 'x');
  const std::string x255(255, 'x');
  const std::string x256(256, 'x');
  const std::vector<Terms> ascending = {{},
                                        {""},
                                        {"b"},
                                        {"z"},
                                        {"aa"},
                                        {"ab"},
                                        {"ba"},
                                        {"\xC3\xA9"},
                                        {"\xFF"
                                         "a"},
                                        {"abcdefgh\x01"},
                                        {"abcdefgh\xFF"},
                                        {std::string("abcdefgi\0", 9)},
                                        {"abcdefghij"},
                                        {"abcdefghijk"},
                                        {"abcdefghijkl"},
                                        {"abcdefghijkm"},
                                        {x239},
                                        {x240},
                                        {x240 + "a"},
                                        {x255},
                                        {x256},
                                        {"", ""},
                                        {"a", "b"},
                                        {"a", "bb"},
                                        {"b", "a"},
                                        {"zz", "a"},
                                        {"abcdefghij", "a"},
                                        {"abcdefghij", "b"},
                                        {x240, ""},
                                        {"a", "a", "a"}};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const int c = compare_terms(ascending[i], ascending[j]);
      EXPECT_EQ(c < 0, i < j) << i << " " << j;
      EXPECT_EQ(c == 0, i == j) << i << " " << j;
      // The encodings order as the lists do, and the search keys never
      // contradict them; equal complete keys mean equal lists.
      const std::string a = encode_terms(ascending[i]);
      const std::string b = encode_terms(ascending[j]);
      EXPECT_EQ(a < b, i < j) << i << " " << j;
      if (i < j) {
        EXPECT_LE(search_key(ascending[i]), search_key(ascending[j]))
            << i << " " << j;
        EXPECT_NE(b.substr(0, a.size()), a) << "prefix " << i << " " << j;
      }
      if (i != j && search_key(ascending[i]).complete) {
        EXPECT_NE(search_key(ascending[i]), search_key(ascending[j]))
            << i << " " << j;
      }
    }
    EXPECT_EQ(search_key(ascending[i]).complete,
              encode_terms(ascending[i]).size() <= 12)
        << i;
  }
}

// Rule texts over a tiny vocabulary, so that chains and cycles of all
// shapes are common; "the" and "" give dropped rules. With a long common
// prefix on every word the lists differ only after the search keys' bytes,
// and terms of 240 bytes or more have lengths of several bytes.
TEST(RuleIndexTest, MatchesScanOnSmallVocabularies) {
  const SimpleAnalyzer simple;
  std::size_t rewritten = 0;
  for (const std::string prefix : {"", "abcdefghijklmn", "0123456789x"}) {
    const auto w = [&](std::string_view word) { return cat({prefix, word}); };
    const std::string long_word(prefix.empty() ? 1 : 250, 'q');
    const std::vector<std::string> texts = {w("a"),
                                            w("b"),
                                            w("c"),
                                            w("d"),
                                            cat({w("a"), " ", w("b")}),
                                            cat({w("b"), " ", w("a")}),
                                            w("A"),
                                            "the",
                                            "",
                                            long_word};
    std::vector<Terms> inputs = {{}};
    for (const std::string& text : texts) {
      if (text != "the" && !text.empty()) {
        inputs.push_back(simple.analyze_terms(text));
      }
    }
    inputs.push_back({w("e")});
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> count(0, 14);
    std::uniform_int_distribution<std::size_t> text(0, texts.size() - 1);
    for (int round = 0; round < 2000; ++round) {
      QueryAnalysisOptions options;
      options.deduplicate_alternatives = round % 2 == 0;
      const std::size_t n = count(rng);
      for (std::size_t i = 0; i < n; ++i) {
        options.rewrites.push_back(
            {texts[text(rng)], texts[text(rng)], random_kind(rng)});
      }
      rewritten += expect_same(simple, options, inputs);
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(rewritten, 2000u);  // the rule sets did exercise rewriting
}

// Alternatives appended to a clause that already holds some: with
// deduplication, none equal to the clause's terms, to one held before or to
// one added earlier. Few and many held alternatives, duplicates among them.
TEST(RuleIndexTest, AlternativesAfterHeldOnesMatchScan) {
  const SimpleAnalyzer simple;
  const std::vector<std::string> texts = {
      "a", "b", "c", "d", "e", "a b", "b a", "abcdefghijklmn x"};
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::size_t> text(0, texts.size() - 1);
  std::size_t kept = 0;
  for (int round = 0; round < 2000; ++round) {
    QueryAnalysisOptions options;
    options.deduplicate_alternatives = round % 4 != 0;
    const std::string match = texts[text(rng)];
    for (std::size_t i = rng() % 16; i > 0; --i) {
      options.rewrites.push_back({rng() % 4 == 0 ? texts[text(rng)] : match,
                                  texts[text(rng)], random_kind(rng)});
    }
    const QueryAnalyzer analyzer(simple, options);
    const Reference reference(simple, options);
    AnalyzedClause clause{
        ClauseOccur::SHOULD, "", false, simple.analyze_terms(match), {}};
    for (std::size_t i = rng() % 20; i > 0; --i) {
      clause.alternatives.push_back(
          {simple.analyze_terms(texts[text(rng)]), RewriteKind::EXPANSION});
    }
    // The scan as written: every matching rule in rule order, skipped when
    // equal to the terms or to any alternative the clause holds by then.
    Alternatives expected = clause.alternatives;
    for (const Reference::Rule& rule : reference.rules) {
      if (rule.kind == RewriteKind::CANONICAL || rule.match != clause.terms) {
        continue;
      }
      bool skip = false;
      if (reference.dedupe) {
        skip = rule.rewrite == clause.terms;
        for (const AnalyzedAlternative& a : expected) {
          skip = skip || a.terms == rule.rewrite;
        }
      }
      if (!skip) expected.push_back({rule.rewrite, rule.kind});
    }
    kept += expected.size() - clause.alternatives.size();
    analyzer.append_rewrite_alternatives(clause);
    ASSERT_EQ(clause.alternatives, expected)
        << ::testing::PrintToString(options.rewrites);
  }
  EXPECT_GT(kept, 1000u);
}

TEST(RuleIndexTest, MatchesScanOnChainsAndLoops) {
  const SimpleAnalyzer simple;
  std::mt19937 rng(11);
  std::size_t rewritten = 0;
  for (int round = 0; round < 400; ++round) {
    const std::size_t keys =
        std::uniform_int_distribution<std::size_t>(1, 60)(rng);
    // In odd rounds all keys share their first bytes, so that runs of equal
    // search-key heads span several groups of keys.
    const std::string stem = round % 2 == 0 ? "k" : "kkkkkkkkkk";
    const auto key = [&](std::size_t k) {
      // One- and two-term keys of different lengths.
      return k % 3 == 0 ? cat({stem, std::to_string(k), " x"})
                        : cat({stem, std::to_string(k)});
    };
    std::uniform_int_distribution<std::size_t> pick(0, keys + 2);
    QueryAnalysisOptions options;
    options.deduplicate_alternatives = round % 3 != 0;
    std::vector<RewriteDefinition> extra;
    for (std::size_t k = 0; k < keys; ++k) {
      const std::size_t target = pick(rng);  // >= keys: a word without rules
      if (rng() % 4 == 0) options.rewrites.push_back(canonical(key(k), key(k)));
      options.rewrites.push_back(canonical(key(k), key(target)));
      if (rng() % 4 == 0) {
        extra.push_back(canonical(key(k), key(pick(rng))));
      }
      if (rng() % 3 == 0) {
        extra.push_back({key(k), key(pick(rng)),
                         rng() % 2 == 0 ? RewriteKind::EQUIVALENT
                                        : RewriteKind::EXPANSION});
      }
      if (rng() % 5 == 0) extra.push_back(equivalent("z", "w"));
      if (rng() % 9 == 0) extra.push_back(canonical("the", key(k)));
    }
    std::shuffle(options.rewrites.begin(), options.rewrites.end(), rng);
    for (RewriteDefinition& rule : extra) {
      options.rewrites.push_back(std::move(rule));
    }
    std::vector<Terms> inputs;
    for (std::size_t k = 0; k < keys + 3; ++k) {
      inputs.push_back(simple.analyze_terms(key(k)));
    }
    rewritten += expect_same(simple, options, inputs);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(rewritten, 4000u);
}

TEST(RuleIndexTest, WholeQueriesMatchScan) {
  const SimpleAnalyzer simple;
  const std::vector<std::string> words = {"a", "b", "c", "the", "A"};
  std::mt19937 rng(3);
  std::uniform_int_distribution<std::size_t> word(0, words.size() - 1);
  const auto phrase = [&] {
    std::string out = words[word(rng)];
    while (rng() % 3 == 0) out += " " + words[word(rng)];
    return out;
  };
  for (int round = 0; round < 300; ++round) {
    QueryAnalysisOptions options;
    options.deduplicate_alternatives = round % 2 == 0;
    for (std::size_t i = rng() % 30; i > 0; --i) {
      options.rewrites.push_back({phrase(), phrase(), random_kind(rng)});
    }
    const QueryAnalyzer analyzer(simple, options);
    const Reference reference(simple, options);
    std::string text;
    for (std::size_t i = rng() % 6; i > 0; --i) {
      text += (rng() % 2 == 0 ? "\"" + phrase() + "\" " : phrase() + " ");
    }
    const AnalyzedQuery got = analyzer.analyze(text);
    const ParsedQuery parsed = analyzer.parse(text);
    ASSERT_EQ(got.clauses.size(), parsed.clauses.size());
    for (std::size_t c = 0; c < parsed.clauses.size(); ++c) {
      const Terms terms =
          reference.canonical(simple.analyze_terms(parsed.clauses[c].text));
      EXPECT_EQ(got.clauses[c].terms, terms) << text;
      EXPECT_EQ(got.clauses[c].alternatives, reference.alternatives(terms))
          << text;
    }
  }
}

// The trace replays against the rules themselves: each step is the first
// rule in rule order that a scan would apply, the steps chain up, the walk
// ends where it says it does, and every alternative names its rule.
TEST(QueryTraceTest, StepsReplayThePlainScan) {
  const SimpleAnalyzer simple;
  const std::vector<std::string> texts = {"a", "b", "c", "d", "a b", "the"};
  std::mt19937 rng(13);
  std::uniform_int_distribution<std::size_t> text(0, texts.size() - 1);
  std::size_t cycles = 0;
  std::size_t steps = 0;
  for (int round = 0; round < 1500; ++round) {
    QueryAnalysisOptions options;
    options.deduplicate_alternatives = round % 2 == 0;
    for (std::size_t i = rng() % 12; i > 0; --i) {
      options.rewrites.push_back(
          {texts[text(rng)], texts[text(rng)], random_kind(rng)});
    }
    std::vector<Terms> match;
    std::vector<Terms> rewrite;
    for (const RewriteDefinition& rule : options.rewrites) {
      match.push_back(simple.analyze_terms(rule.match));
      rewrite.push_back(simple.analyze_terms(rule.rewrite));
    }
    const auto usable = [&](std::size_t r) {
      return !match[r].empty() && !rewrite[r].empty();
    };
    // The first canonical rule that changes `list`, or npos.
    const auto first_change = [&](const Terms& list) {
      for (std::size_t r = 0; r < options.rewrites.size(); ++r) {
        if (usable(r) && options.rewrites[r].kind == RewriteKind::CANONICAL &&
            match[r] == list && rewrite[r] != list) {
          return r;
        }
      }
      return static_cast<std::size_t>(-1);
    };
    const QueryAnalyzer analyzer(simple, options);
    const std::string query = "\"a b\" a b c d the \"b a\"";
    const QueryTrace trace = analyzer.trace(query);
    ASSERT_EQ(trace.query, analyzer.analyze(query));
    ASSERT_EQ(trace.clauses.size(), trace.query.clauses.size());
    for (std::size_t c = 0; c < trace.clauses.size(); ++c) {
      const ClauseTrace& t = trace.clauses[c];
      const AnalyzedClause& clause = trace.query.clauses[c];
      ASSERT_EQ(t.analyzed_terms, simple.analyze_terms(clause.text));
      Terms current = t.analyzed_terms;
      std::vector<Terms> seen = {current};
      for (const CanonicalStep& step : t.steps) {
        ASSERT_EQ(step.before, current);
        ASSERT_EQ(step.rule_index, first_change(current));
        ASSERT_EQ(step.after, rewrite[step.rule_index]);
        current = step.after;
        seen.push_back(current);
      }
      steps += t.steps.size();
      if (t.end == CanonicalEnd::NO_RULE) {
        EXPECT_EQ(t.cycle_length, 0u);
        EXPECT_EQ(t.passes, t.steps.size());
        EXPECT_EQ(current, clause.terms);
        if (!current.empty() && t.passes < analyzer.options().rewrites.size()) {
          EXPECT_EQ(first_change(current), static_cast<std::size_t>(-1));
        }
      } else {
        ++cycles;
        // The last step brings back the list of cycle_length steps before.
        ASSERT_GE(seen.size(), t.cycle_length + 1);
        EXPECT_EQ(seen[seen.size() - 1 - t.cycle_length], current);
        for (std::size_t k = 0; k + 1 < seen.size(); ++k) {
          for (std::size_t j = k + 1; j + 1 < seen.size(); ++j) {
            EXPECT_NE(seen[k], seen[j]);  // no earlier repeat
          }
        }
        EXPECT_GT(t.passes, t.steps.size() - 1);
      }
      ASSERT_EQ(t.alternative_rules.size(), clause.alternatives.size());
      for (std::size_t i = 0; i < t.alternative_rules.size(); ++i) {
        const std::size_t r = t.alternative_rules[i];
        EXPECT_EQ(match[r], clause.terms);
        EXPECT_EQ(rewrite[r], clause.alternatives[i].terms);
        EXPECT_EQ(options.rewrites[r].kind, clause.alternatives[i].kind);
      }
    }
    if (::testing::Test::HasFailure()) {
      FAIL() << "rules " << ::testing::PrintToString(options.rewrites);
    }
  }
  EXPECT_GT(cycles, 100u);
  EXPECT_GT(steps, 1000u);
}

}  // namespace
}  // namespace kestrune::query
