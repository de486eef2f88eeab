// Copyright kestrune authors.
//
// Rules for the query fuzz targets.

#ifndef KESTRUNE_FUZZ_QUERY_FUZZ_UTIL_H_
#define KESTRUNE_FUZZ_QUERY_FUZZ_UTIL_H_

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/query/types.h"

namespace kestrune::fuzz {

// One rule a line, "match|rewrite", taken as it is: no trimming, empty
// sides kept (the loader would refuse them), kinds cycling through the
// three. Rules that no rule file can express.
inline std::vector<query::RewriteDefinition> raw_rules(std::string_view text) {
  std::vector<query::RewriteDefinition> rules;
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    const std::size_t bar = line.find('|');
    query::RewriteDefinition rule;
    rule.match = std::string(line.substr(0, bar));
    if (bar != std::string_view::npos) {
      rule.rewrite = std::string(line.substr(bar + 1));
    }
    rule.kind = static_cast<query::RewriteKind>(rules.size() % 3);
    rules.push_back(std::move(rule));
    start = end + 1;
  }
  return rules;
}

}  // namespace kestrune::fuzz

#endif  // KESTRUNE_FUZZ_QUERY_FUZZ_UTIL_H_
