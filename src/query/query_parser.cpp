// Copyright kestrune authors.

#include "kestrune/query/query_parser.h"

#include <cstddef>

#include "../ascii.h"

namespace kestrune::query {

// Only ASCII white space separates clauses; U+00A0 and friends are word
// bytes.
using kestrune::detail::is_ascii_space;

// Splits the text in one left-to-right pass and accepts malformed input without an error. For
// example, +"new york" -old gives a quoted MUST clause and a bare MUST_NOT clause.
ParsedQuery QueryParser::parse(std::string_view text) const {
  ParsedQuery query;
  query.text.assign(text);
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    while (i < n && is_ascii_space(text[i])) ++i;
    if (i == n) break;

    ClauseOccur occur = ClauseOccur::SHOULD;
    if (text[i] == '+' || text[i] == '-') {
      occur = text[i] == '+' ? ClauseOccur::MUST : ClauseOccur::MUST_NOT;
      // Only one prefix is taken, so +-a is a MUST clause with the text -a.
      ++i;
      while (i < n && is_ascii_space(text[i])) ++i;
      if (i == n) break;  // a dangling prefix adds nothing
    }

    std::string_view clause;
    bool quoted = false;
    if (text[i] == '"') {
      quoted = true;
      const std::size_t start = i + 1;
      std::size_t end = text.find('"', start);
      // An unclosed quote runs to the end of the text.
      if (end == std::string_view::npos) end = n;
      clause = text.substr(start, end - start);
      i = end < n ? end + 1 : n;
    } else {
      // A quote inside a bare clause is an ordinary byte.
      const std::size_t start = i;
      while (i < n && !is_ascii_space(text[i])) ++i;
      clause = text.substr(start, i - start);
    }
    // Only an empty quoted clause can be dropped here.
    if (!clause.empty()) {
      query.clauses.push_back(ParsedClause{occur, std::string(clause), quoted});
    }
  }
  return query;
}

}  // namespace kestrune::query
