// Copyright kestrune authors.
//
// The span mode's scan of a query: the clauses QueryParser finds, in the
// same order and with the same occur, text and quoted flag, plus what the
// span mode needs: each clause's byte range as written, its words, a
// phrase's "~N" slop and a word's trailing "*".

#ifndef KESTRUNE_SRC_QUERY_SPAN_PARSER_H_
#define KESTRUNE_SRC_QUERY_SPAN_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kestrune/query/types.h"

namespace kestrune::query::detail {

// Bytes [start, end) of the query.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

struct SpanUnit {
  enum class Kind {
    WORD,    // an unquoted clause
    PHRASE,  // a quoted clause
    PREFIX,  // an unquoted clause ending in "*"; text without the "*"s
    NOTHING  // a word of "*" only: no clause, but it ends a run
  };
  Kind kind = Kind::WORD;
  ClauseOccur occur = ClauseOccur::SHOULD;
  ByteRange text;     // the clause text as QueryParser gives it
  ByteRange written;  // prefix, quotes and "~N" included
  std::size_t first_word = 0;
  std::size_t last_word = 0;
  std::optional<std::uint64_t> slop;

  // Plain words join runs: unquoted, no prefix byte, no "*".
  bool plain() const {
    return kind == Kind::WORD && occur == ClauseOccur::SHOULD;
  }
};

struct SpanScan {
  std::vector<SpanUnit> units;
  std::vector<ByteRange> words;  // every word, by index
};

// One pass over the bytes; accepts every input.
SpanScan scan_span_query(std::string_view text);

}  // namespace kestrune::query::detail

#endif  // KESTRUNE_SRC_QUERY_SPAN_PARSER_H_
