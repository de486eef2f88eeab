// Shared helpers for the query tests: a transparent analyzer and readable
// printing of the query records.

#ifndef KESTRUNE_TESTS_CPP_QUERY_TEST_UTIL_H_
#define KESTRUNE_TESTS_CPP_QUERY_TEST_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune/analyzer.h"
#include "kestrune/query/query_analyzer.h"
#include "kestrune/query/rewrite_validator.h"
#include "kestrune/query/types.h"
#include "kestrune/token.h"

namespace kestrune {

// Lower-cases ASCII, splits at ASCII white space and drops "the" (carrying
// its increment forward). No stemming, so a rule's terms are its words.
// With a log, records every text it tokenizes (not for shared use).
class SimpleAnalyzer final : public Analyzer {
 public:
  // With the default null log nothing is recorded. A caller that passes a vector keeps ownership
  // and must keep it alive for as long as the analyzer tokenizes.
  explicit SimpleAnalyzer(std::vector<std::string>* log = nullptr)
      : log_(log) {}

  // Offsets are byte positions forming a half-open range: " a bc" gives "a" at [1, 2) and "bc" at
  // [3, 5). Case and "the" are left alone here; apply_token_filters() deals with both. The log
  // receives the text as passed in, before any splitting.
  std::vector<Token> create_tokens(std::string_view text) const override {
    if (log_ != nullptr) log_->emplace_back(text);
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && is_space(text[i])) ++i;
      const std::size_t start = i;
      while (i < text.size() && !is_space(text[i])) ++i;
      // After trailing white space the scan for a word stops where it started, at the end of the
      // text. Without this test "a " would yield an extra empty token.
      if (i > start) {
        Token t;
        t.text.assign(text.substr(start, i - start));
        t.start_offset = start;
        t.end_offset = i;
        tokens.push_back(std::move(t));
      }
    }
    return tokens;
  }

  // If the tokens arrive with increment 1, "The quick the the fox" becomes "quick" with 2 and
  // "fox" with 3, so the gaps stay visible. The increment of a trailing "the" is lost, as no later
  // token can take it.
  void apply_token_filters(std::vector<Token>& tokens) const override {
    std::vector<Token> kept;
    std::uint64_t carried = 0;
    for (Token& t : tokens) {
      // Lower-casing comes before the comparison so that "The" and "THE" are dropped too.
      t.text = lower(t.text);
      if (t.text == "the") {
        carried += t.position_increment;
        continue;
      }
      t.position_increment += carried;
      // The reset keeps a gap from being added again to the tokens that follow.
      carried = 0;
      kept.push_back(std::move(t));
    }
    tokens = std::move(kept);
  }

  // Works on the whole string, so white space and "the" survive: "The Cat" becomes "the cat".
  std::string normalize_text(std::string_view text) const override {
    return lower(text);
  }

 private:
  // Explicit comparisons do not depend on the locale and are defined for negative char values,
  // which std::isspace is not.
  static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
  }
  static std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
      // Bytes outside A to Z, those of multi-byte UTF-8 characters included, are copied unchanged,
      // so the length stays the same.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }

  std::vector<std::string>* log_;
};

// Concatenation without `"literal" + std::string` temporaries (GCC 12 warns
// falsely about those).
inline std::string cat(std::initializer_list<std::string_view> parts) {
  // The views are read before the function returns, so temporaries in the braces, such as
  // std::to_string(i), are still alive.
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

namespace query {

inline const char* name(ClauseOccur occur) {
  switch (occur) {
    case ClauseOccur::SHOULD:
      return "SHOULD";
    case ClauseOccur::MUST:
      return "MUST";
    case ClauseOccur::MUST_NOT:
      return "MUST_NOT";
  }
  // Reached for a value that is no enumerator. Leaving out a default label lets compilers warn
  // when a new enumerator has no case.
  return "?";
}

inline const char* name(RewriteKind kind) {
  switch (kind) {
    case RewriteKind::CANONICAL:
      return "CANONICAL";
    case RewriteKind::EQUIVALENT:
      return "EQUIVALENT";
    case RewriteKind::EXPANSION:
      return "EXPANSION";
  }
  return "?";
}

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// namespace of the types they print.
inline void PrintTo(ClauseOccur occur, std::ostream* os) { *os << name(occur); }
inline void PrintTo(RewriteKind kind, std::ostream* os) { *os << name(kind); }

inline void PrintTo(const ParsedClause& c, std::ostream* os) {
  *os << "(" << name(c.occur) << ", \"" << c.text << "\", "
      << (c.quoted ? "quoted" : "word") << ")";
}

inline void PrintTo(const RewriteDefinition& r, std::ostream* os) {
  *os << "(\"" << r.match << "\", \"" << r.rewrite << "\", " << name(r.kind)
      << ")";
}

inline void PrintTerms(const std::vector<std::string>& terms,
                       std::ostream* os) {
  *os << "{";
  // The separator goes before each entry but the first: two terms print as {"a", "b"}, none as {}.
  for (std::size_t i = 0; i < terms.size(); ++i) {
    *os << (i ? ", \"" : "\"") << terms[i] << "\"";
  }
  *os << "}";
}

inline void PrintTo(const AnalyzedAlternative& a, std::ostream* os) {
  PrintTerms(a.terms, os);
  *os << " " << name(a.kind);
}

// Terms and alternatives go through the helpers above, so one alternative prints inside the
// brackets as {"a", "b"} EXPANSION.
inline void PrintTo(const AnalyzedClause& c, std::ostream* os) {
  *os << "(" << name(c.occur) << ", \"" << c.text << "\", "
      << (c.quoted ? "quoted" : "word") << ", terms ";
  PrintTerms(c.terms, os);
  *os << ", alternatives [";
  for (std::size_t i = 0; i < c.alternatives.size(); ++i) {
    if (i) *os << ", ";
    PrintTo(c.alternatives[i], os);
  }
  *os << "])";
}

// The code is printed as its number, and a severity other than ERROR shows as WARNING.
inline void PrintTo(const RewriteValidationIssue& issue, std::ostream* os) {
  *os << "{"
      << (issue.severity == RewriteValidationSeverity::ERROR ? "ERROR"
                                                             : "WARNING")
      << " code " << static_cast<int>(issue.code) << " [";
  for (std::size_t i = 0; i < issue.rule_indices.size(); ++i) {
    *os << (i ? ", " : "") << issue.rule_indices[i];
  }
  *os << "] \"" << issue.message << "\"}";
}

// Rules in a compact form: canonical("a", "b") etc.
inline RewriteDefinition canonical(std::string match, std::string rewrite) {
  // Braces fill the fields in the order match, rewrite, kind; the two strings are taken by value
  // and moved on.
  return {std::move(match), std::move(rewrite), RewriteKind::CANONICAL};
}
inline RewriteDefinition equivalent(std::string match, std::string rewrite) {
  return {std::move(match), std::move(rewrite), RewriteKind::EQUIVALENT};
}
inline RewriteDefinition expansion(std::string match, std::string rewrite) {
  return {std::move(match), std::move(rewrite), RewriteKind::EXPANSION};
}

// Options not set here keep the defaults of QueryAnalysisOptions.
inline QueryAnalysisOptions with_rules(std::vector<RewriteDefinition> rules,
                                       bool dedupe = true) {
  QueryAnalysisOptions options;
  options.rewrites = std::move(rules);
  options.deduplicate_alternatives = dedupe;
  return options;
}

}  // namespace query
}  // namespace kestrune

#endif  // KESTRUNE_TESTS_CPP_QUERY_TEST_UTIL_H_
