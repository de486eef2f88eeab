// A plain span matcher for the span-mode tests and fuzz target: every span
// of a run tried, longest first, and every rule scanned in rule order for
// matching, canonical passes and alternatives. It shares only the query
// scan with SpanQueryAnalyzer (tested on its own against QueryParser).

#ifndef KESTRUNE_TESTS_CPP_SPAN_REFERENCE_H_
#define KESTRUNE_TESTS_CPP_SPAN_REFERENCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune/analyzer.h"
#include "kestrune/normalization.h"
#include "kestrune/query/span_query.h"
#include "kestrune/query/types.h"
#include "query/span_parser.h"

namespace kestrune::query {

// Rebuilds a SpanQuery from the scanned units so that its result can be compared clause by clause
// with the analyzer's. Rules are analysed once at construction and only read afterwards, and their
// order settles which one applies when several match. Adjacent plain words go to run(), which
// picks spans, while phrases, prefixes and other words become one clause each. Canonical rewriting
// goes through replace() and walk(), and alternatives are looked up only afterwards, on the
// rewritten terms.
class SpanReference {
 public:
  using Terms = std::vector<std::string>;
  using Increments = std::vector<std::uint64_t>;

  SpanReference(const Analyzer& analyzer, const QueryAnalysisOptions& options)
      : analyzer_(analyzer), dedupe_(options.deduplicate_alternatives) {
    for (const RewriteDefinition& r : options.rewrites) {
      Rule rule;
      rule.match = analyzer.analyze_terms(r.match);
      // The match side keeps terms only, so gaps left by stop words never prevent a match; the
      // rewrite side keeps its increments for replace().
      split(analyzer.analyze(r.rewrite), rule.rewrite, rule.increments);
      rule.kind = r.kind;
      // A rule with an empty side is dropped here, so it doesn't count towards the pass limit in
      // walk() either.
      if (!rule.match.empty() && !rule.rewrite.empty()) rules_.push_back(rule);
    }
  }

  SpanQuery analyze(std::string_view text) const {
    const detail::SpanScan scan = detail::scan_span_query(text);
    const auto bytes = [&](std::size_t from, std::size_t to) {
      return std::string(text.substr(from, to - from));
    };
    SpanQuery query;
    query.text = std::string(text);
    for (std::size_t u = 0; u < scan.units.size();) {
      const detail::SpanUnit& unit = scan.units[u];
      SpanClause clause;
      clause.occur = unit.occur;
      clause.first_word = unit.first_word;
      clause.last_word = unit.last_word;
      clause.start = unit.written.start;
      clause.end = unit.written.end;
      clause.slop = unit.slop;
      clause.text = bytes(unit.text.start, unit.text.end);
      using Kind = detail::SpanUnit::Kind;
      if (unit.plain()) {
        // The current unit is plain, so end moves at least one past u and the loop advances. The
        // clause begun above is discarded, since run() builds its own.
        std::size_t end = u;
        while (end < scan.units.size() && scan.units[end].plain()) ++end;
        run(text, scan, u, end, query);
        u = end;
        continue;
      }
      ++u;
      // Adds no clause, yet it has already ended the run before it, so the words on either side
      // cannot form a span.
      if (unit.kind == Kind::NOTHING) continue;
      if (unit.kind == Kind::PREFIX) {
        const std::string term = prefix_term(clause.text);
        if (term.empty()) continue;
        // The term came from the text without its star; the clause text is widened only now to
        // take the star back in, as in "run*".
        clause.text = bytes(unit.text.start, unit.written.end);
        clause.terms = {term};
        clause.increments = {1};
        clause.prefix = true;
      } else if (unit.kind == Kind::PHRASE) {
        clause.quoted = true;
        phrase(clause);
      } else {
        split(analyzer_.analyze(clause.text), clause.terms, clause.increments);
        whole(clause);
      }
      query.clauses.push_back(std::move(clause));
    }
    return query;
  }

 private:
  // The rewrite and increments lists run in parallel, one increment per term.
  struct Rule {
    Terms match;
    Terms rewrite;
    Increments increments;
    RewriteKind kind;
  };

  static void split(const std::vector<Token>& tokens, Terms& terms,
                    Increments& increments) {
    for (const Token& t : tokens) {
      terms.push_back(t.text);
      increments.push_back(t.position_increment);
    }
  }

  // Any kind of rule counts here, so an equivalent or expansion rule can also form a span in a
  // run, unlike in canonical_match().
  bool matches_any(const Terms& terms) const {
    for (const Rule& rule : rules_) {
      if (rule.match == terms) return true;
    }
    return false;
  }

  // A rule whose two sides analyse to the same terms changes nothing; counting it would use up
  // passes and overwrite the increments.
  bool changes(const Rule& rule, const Terms& terms) const {
    return rule.kind == RewriteKind::CANONICAL && rule.match == terms &&
           rule.rewrite != terms;
  }

  bool canonical_match(const Terms& terms) const {
    for (const Rule& rule : rules_) {
      if (changes(rule, terms)) return true;
    }
    return false;
  }

  // Canonical passes on terms; the last pass's rule, or null.
  const Rule* walk(Terms& terms) const {
    const Rule* last = nullptr;
    // One pass per kept rule, of any kind, bounds cycles. With a1 b1 -> c1 and c1 -> a1 b1, pass
    // one gives c1, pass two gives a1 b1, and the walk stops there.
    for (std::size_t pass = 0; pass < rules_.size(); ++pass) {
      const Rule* hit = nullptr;
      for (const Rule& rule : rules_) {
        if (changes(rule, terms)) {
          hit = &rule;
          break;
        }
      }
      if (hit == nullptr) break;
      terms = hit->rewrite;
      last = hit;
    }
    return last;
  }

  // Replaces terms[from, to) by their walk, with the rule's increments.
  void replace(const Terms& terms, const Increments& increments,
               std::size_t from, std::size_t to, Terms& out_terms,
               Increments& out_increments) const {
    Terms part(terms.begin() + static_cast<std::ptrdiff_t>(from),
               terms.begin() + static_cast<std::ptrdiff_t>(to));
    const Rule* rule = walk(part);
    if (rule == nullptr) {
      for (std::size_t k = from; k < to; ++k) {
        out_terms.push_back(terms[k]);
        out_increments.push_back(increments[k]);
      }
      return;
    }
    // The output may already hold earlier parts of a phrase, so the first new position is noted
    // before appending.
    const std::size_t begin = out_increments.size();
    out_terms.insert(out_terms.end(), part.begin(), part.end());
    out_increments.insert(out_increments.end(), rule->increments.begin(),
                          rule->increments.end());
    // Carries the gap before the replaced terms over to the rewrite. For "in new york" the first
    // term has increment 2, so a rewrite starting at 1 becomes 1 + 2 - 1 = 2.
    if (increments[from] > 1) out_increments[begin] += increments[from] - 1;
  }

  void alternatives(SpanClause& clause) const {
    if (clause.terms.empty()) return;
    for (const Rule& rule : rules_) {
      if (rule.kind == RewriteKind::CANONICAL || rule.match != clause.terms) {
        continue;
      }
      bool skip = false;
      // Drops a rewrite equal to the clause's own terms or to an alternative already added; the
      // earlier rule's kind stays.
      if (dedupe_) {
        skip = rule.rewrite == clause.terms;
        for (const AnalyzedAlternative& a : clause.alternatives) {
          skip = skip || a.terms == rule.rewrite;
        }
      }
      if (!skip) clause.alternatives.push_back({rule.rewrite, rule.kind});
    }
  }

  void whole(SpanClause& clause) const {
    // Results go to local lists because replace() reads the clause's terms while it appends.
    Terms terms;
    Increments increments;
    if (!clause.terms.empty()) {
      replace(clause.terms, clause.increments, 0, clause.terms.size(), terms,
              increments);
      clause.terms = terms;
      clause.increments = increments;
    }
    alternatives(clause);
  }

  void phrase(SpanClause& clause) const {
    Terms terms;
    Increments increments;
    split(analyzer_.analyze(clause.text), terms, increments);
    std::size_t k = 0;
    while (k < terms.size()) {
      std::size_t best = k;
      // Longest first. With a1 -> x1 and a1 b1 -> y1, "a1 b1 a1" fails at three terms, matches two
      // as y1, then resumes at the last a1 for x1. Rewritten terms are not matched again with
      // their neighbours.
      for (std::size_t e = terms.size(); e > k; --e) {
        if (canonical_match(Terms(terms.begin() + static_cast<std::ptrdiff_t>(k),
                                  terms.begin() + static_cast<std::ptrdiff_t>(e)))) {
          best = e;
          break;
        }
      }
      // Without a match, one term is copied unchanged and the search moves on.
      if (best == k) best = k + 1;
      replace(terms, increments, k, best, clause.terms, clause.increments);
      k = best;
    }
    alternatives(clause);
  }

  void run(std::string_view text, const detail::SpanScan& scan,
           std::size_t from, std::size_t to, SpanQuery& query) const {
    std::vector<Terms> terms(to - from);
    std::vector<Increments> increments(to - from);
    const auto word = [&](std::size_t i) {
      const detail::ByteRange r = scan.units[from + i].text;
      return text.substr(r.start, r.end - r.start);
    };
    for (std::size_t i = 0; i < terms.size(); ++i) {
      // A word analysed to nothing keeps its empty slot, so indexes here stay in step with the
      // scan units.
      split(analyzer_.analyze(word(i)), terms[i], increments[i]);
    }
    std::size_t i = 0;
    while (i < terms.size()) {
      // The size serves as "no match", since no word has that index.
      std::size_t best = terms.size();
      for (std::size_t j = terms.size(); j-- > i;) {
        Terms joined;
        for (std::size_t w = i; w <= j; ++w) {
          joined.insert(joined.end(), terms[w].begin(), terms[w].end());
        }
        // Empty words add nothing to the joined terms, so a stop word at either edge is drawn in:
        // "the new york" matches a rule for "new york" at its full length.
        if (!joined.empty() && matches_any(joined)) {
          best = j;
          break;
        }
      }
      const std::size_t last = best == terms.size() ? i : best;
      const detail::SpanUnit& a = scan.units[from + i];
      const detail::SpanUnit& b = scan.units[from + last];
      SpanClause clause;
      clause.text = std::string(
          text.substr(a.text.start, b.text.end - a.text.start));
      clause.first_word = a.first_word;
      clause.last_word = b.last_word;
      clause.start = a.written.start;
      clause.end = b.written.end;
      // Terms of the words; increments of the span's text analysed whole.
      Increments whole_increments;
      Terms whole_terms;
      split(analyzer_.analyze(clause.text), whole_terms, whole_increments);
      for (std::size_t w = i; w <= last; ++w) {
        clause.terms.insert(clause.terms.end(), terms[w].begin(),
                            terms[w].end());
        clause.increments.insert(clause.increments.end(),
                                 increments[w].begin(), increments[w].end());
      }
      // Words analysed singly lose the gaps between them: "bank of america" needs america at
      // increment 2, which only the whole text shows. If the two analyses differ in terms, the
      // increments wouldn't line up, so the per-word ones stay.
      if (last != i && whole_terms == clause.terms) {
        clause.increments = whole_increments;
      }
      // Unmatched words skip the rules but still become a clause, even with no terms.
      if (best != terms.size()) whole(clause);
      query.clauses.push_back(std::move(clause));
      i = last + 1;
    }
  }

  std::string prefix_term(std::string_view word) const {
    std::vector<Token> tokens(1);
    tokens[0].text = analyzer_.apply_char_filters(word);
    // The keyword mark keeps stemming off the term, so "Running*" gives running and not run.
    tokens[0].keyword = true;
    analyzer_.apply_token_filters(tokens);
    // When the filters don't leave exactly one token, as when "the" is removed as a stop word, the
    // normalized word is used instead, less any possessive ending.
    if (tokens.size() == 1) return tokens[0].text;
    return kestrune::detail::strip_english_possessive_suffix(
        analyzer_.normalize(word));
  }

  // Held by reference, so the analyzer must outlive this object.
  const Analyzer& analyzer_;
  bool dedupe_;
  std::vector<Rule> rules_;
};

}  // namespace kestrune::query

#endif  // KESTRUNE_TESTS_CPP_SPAN_REFERENCE_H_
