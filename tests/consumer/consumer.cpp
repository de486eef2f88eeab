// A program that uses kestrune as an outside project would: it is built
// against an installed tree (find_package, pkg-config) or the source tree
// (add_subdirectory), with no C++ standard set by its own build.

#include <kestrune/english_analyzer.h>
#include <kestrune/query/query_analyzer.h>
#include <kestrune/query/rewrite_loader.h>

#include <iostream>
#include <string>
#include <vector>

int main() {
  kestrune::EnglishAnalyzer analyzer;
  const std::vector<std::string> terms =
      analyzer.analyze_terms("The quick brown fox's jumps");

  namespace kq = kestrune::query;
  kq::QueryAnalysisOptions options;
  options.rewrites = kq::RewriteLoader().parse("nyc -> new york;");
  const kq::QueryAnalyzer queries(analyzer, options);
  const kq::AnalyzedQuery query = queries.analyze("+nyc hotels");

  const bool ok =
      terms == std::vector<std::string>{"quick", "brown", "fox", "jump"} &&
      query.clauses.size() == 2 &&
      query.clauses[0].occur == kq::ClauseOccur::MUST &&
      query.clauses[0].terms == std::vector<std::string>{"new", "york"} &&
      query.clauses[1].terms == std::vector<std::string>{"hotel"};
  for (const std::string& term : terms) std::cout << term << ' ';
  std::cout << "| " << query.clauses.size() << " clauses\n";
  return ok ? 0 : 1;
}
