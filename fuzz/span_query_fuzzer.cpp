// Copyright kestrune authors.
//
// The span mode against the plain reference matcher (every span tried,
// rules scanned in order): for every query, SpanQueryAnalyzer::analyze and
// the reference give equal clauses (texts, terms, increments, words, byte
// ranges, slops, prefixes, alternatives), and trace gives the same query.
//
// Input: one byte of options (bit 0: deduplication, bit 1: the English
// analyzer instead of the transparent one), then one rule a line,
// "match|rewrite", its kind cycling through the three (raw_rules), a line
// "%%", then one query a line.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_util.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/query/span_query.h"
#include "query_fuzz_util.h"
#include "query_test_util.h"
#include "span_reference.h"

using kestrune::fuzz::bit;
using kestrune::fuzz::Input;
namespace q = kestrune::query;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // The reference is cubic in a run's words; keep inputs small.
  if (size > 2048) return 0;
  Input input(data, size);
  const std::uint8_t options_byte = input.take_byte();
  static const kestrune::SimpleAnalyzer simple;
  static const kestrune::EnglishAnalyzer english;
  const kestrune::Analyzer& analyzer =
      bit(options_byte, 1) ? static_cast<const kestrune::Analyzer&>(english)
                           : simple;

  q::QueryAnalysisOptions options;
  options.deduplicate_alternatives = bit(options_byte, 0);
  options.rewrites = kestrune::fuzz::raw_rules(input.take_until("\n%%\n"));
  const q::SpanQueryAnalyzer spans(analyzer, options);
  const q::SpanReference reference(analyzer, options);

  std::string_view queries = input.rest();
  while (true) {
    const std::size_t end = queries.find('\n');
    const std::string_view text = queries.substr(0, end);
    const q::SpanQuery got = spans.analyze(text);
    KESTRUNE_FUZZ_CHECK(got == reference.analyze(text));
    KESTRUNE_FUZZ_CHECK(spans.trace(text).query == got);
    for (const q::SpanClause& clause : got.clauses) {
      KESTRUNE_FUZZ_CHECK(clause.terms.size() == clause.increments.size());
      KESTRUNE_FUZZ_CHECK(clause.start < clause.end && clause.end <= text.size());
      KESTRUNE_FUZZ_CHECK(clause.first_word <= clause.last_word);
    }
    if (end == std::string_view::npos) break;
    queries.remove_prefix(end + 1);
  }
  return 0;
}
