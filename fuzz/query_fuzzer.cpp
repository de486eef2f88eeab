// Copyright kestrune authors.
//
// The query parser and the query analyzer with fuzzed rules: parsing agrees
// with a reference scan, analysing a text equals analysing its parse, every
// clause keeps its parsed fields, terms are well-formed UTF-8, no
// alternative is canonical and, with deduplication, no alternative repeats
// the clause's terms or an earlier alternative.
//
// Input: one byte of options, the rules, a line "%%", then the query. The
// rules are rule-file text when bit 1 is set and the loader accepts them;
// otherwise each line is one rule, "match|rewrite", taken as it is (empty
// sides included), its kind cycling through the three.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/query/query_analyzer.h"
#include "kestrune/query/query_parser.h"
#include "kestrune/query/rewrite_loader.h"
#include "kestrune/query/types.h"
#include "query_fuzz_util.h"

using kestrune::fuzz::bit;
using kestrune::fuzz::Input;
namespace q = kestrune::query;

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// The clause scan, written plainly.
std::vector<q::ParsedClause> reference_parse(std::string_view text) {
  std::vector<q::ParsedClause> clauses;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    while (i < n && is_space(text[i])) ++i;
    if (i == n) break;
    q::ParsedClause clause;
    if (text[i] == '+' || text[i] == '-') {
      clause.occur =
          text[i] == '+' ? q::ClauseOccur::MUST : q::ClauseOccur::MUST_NOT;
      ++i;
      while (i < n && is_space(text[i])) ++i;
      if (i == n) break;
    }
    if (text[i] == '"') {
      const std::size_t close = text.find('"', i + 1);
      const std::size_t end = close == std::string_view::npos ? n : close;
      clause.text = std::string(text.substr(i + 1, end - i - 1));
      clause.quoted = true;
      i = close == std::string_view::npos ? n : close + 1;
    } else {
      std::size_t end = i;
      while (end < n && !is_space(text[end])) ++end;
      clause.text = std::string(text.substr(i, end - i));
      i = end;
    }
    if (!clause.text.empty()) clauses.push_back(std::move(clause));
  }
  return clauses;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input input(data, size);
  const std::uint8_t flags = input.take_byte();
  const std::string_view rules_text = input.take_until("\n%%\n");
  const std::string_view query = input.rest();

  q::QueryAnalysisOptions options;
  options.deduplicate_alternatives = bit(flags, 0);
  bool loaded = false;
  if (bit(flags, 1)) {
    try {
      options.rewrites = q::RewriteLoader().parse(rules_text);
      loaded = true;
    } catch (const std::invalid_argument&) {
    }
  }
  if (!loaded) options.rewrites = kestrune::fuzz::raw_rules(rules_text);

  kestrune::EnglishAnalyzerOptions analyzer_options;
  analyzer_options.stemming = bit(flags, 2);
  analyzer_options.stop_filter = bit(flags, 3);
  analyzer_options.ascii_folding = bit(flags, 4);
  const kestrune::EnglishAnalyzer analyzer(analyzer_options);
  const q::QueryAnalyzer query_analyzer(analyzer, options);

  const q::ParsedQuery parsed = q::QueryParser().parse(query);
  KESTRUNE_FUZZ_CHECK(parsed.text == query);
  KESTRUNE_FUZZ_CHECK(parsed.clauses == reference_parse(query));
  KESTRUNE_FUZZ_CHECK(query_analyzer.parse(query) == parsed);

  const q::AnalyzedQuery analyzed = query_analyzer.analyze(query);
  KESTRUNE_FUZZ_CHECK(analyzed == query_analyzer.analyze(parsed));
  KESTRUNE_FUZZ_CHECK(analyzed.text == query);
  KESTRUNE_FUZZ_CHECK(analyzed.clauses.size() == parsed.clauses.size());
  for (std::size_t i = 0; i < analyzed.clauses.size(); ++i) {
    const q::AnalyzedClause& clause = analyzed.clauses[i];
    KESTRUNE_FUZZ_CHECK(clause.occur == parsed.clauses[i].occur);
    KESTRUNE_FUZZ_CHECK(clause.text == parsed.clauses[i].text);
    KESTRUNE_FUZZ_CHECK(clause.quoted == parsed.clauses[i].quoted);
    for (const std::string& term : clause.terms) {
      KESTRUNE_FUZZ_CHECK(kestrune::fuzz::well_formed(term));
    }
    if (options.rewrites.empty()) {
      KESTRUNE_FUZZ_CHECK(clause.terms == analyzer.analyze_terms(clause.text));
      KESTRUNE_FUZZ_CHECK(clause.alternatives.empty());
    }
    for (std::size_t a = 0; a < clause.alternatives.size(); ++a) {
      const q::AnalyzedAlternative& alt = clause.alternatives[a];
      KESTRUNE_FUZZ_CHECK(alt.kind != q::RewriteKind::CANONICAL);
      for (const std::string& term : alt.terms) {
        KESTRUNE_FUZZ_CHECK(kestrune::fuzz::well_formed(term));
      }
      if (!options.deduplicate_alternatives) continue;
      KESTRUNE_FUZZ_CHECK(alt.terms != clause.terms);
      for (std::size_t b = 0; b < a; ++b) {
        KESTRUNE_FUZZ_CHECK(alt.terms != clause.alternatives[b].terms);
      }
    }
  }
  return 0;
}
