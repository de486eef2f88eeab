// Copyright kestrune authors.
//
// QueryParser: splits a search query into clauses.
//
//   kestrune::query::QueryParser parser;
//   auto q = parser.parse(R"(+foo -"bar baz" qux)");
//   // q.clauses: (MUST, "foo", word), (MUST_NOT, "bar baz", phrase),
//   //            (SHOULD, "qux", word)
//
// Syntax: clauses are separated by ASCII white space (space, \t, \n, \v, \f,
// \r; nothing else). A clause is a word (a run of other bytes) or a phrase
// in double quotes, optionally preceded by one "+" (MUST) or "-" (MUST_NOT)
// and white space. An unterminated phrase runs to the end; text right after
// a closing quote starts a new clause; empty phrases and dangling prefixes
// add nothing. No escapes, no grouping, no operators: AND is a word. Nothing
// is normalised; every clause text is a substring of the query.

#ifndef KESTRUNE_QUERY_QUERY_PARSER_H_
#define KESTRUNE_QUERY_QUERY_PARSER_H_

#include <string_view>

#include "kestrune/query/types.h"

namespace kestrune::query {

// Stateless; any byte sequence parses (UTF-8 is not checked).
class QueryParser {
 public:
  ParsedQuery parse(std::string_view text) const;
};

}  // namespace kestrune::query

#endif  // KESTRUNE_QUERY_QUERY_PARSER_H_
