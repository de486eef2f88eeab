// Copyright kestrune authors.
//
// The sink of analyze_terms: the term texts alone, in order. The one-pass
// English loop recognises it and hands it the terms of its short track from
// a padded buffer, which lets a short term be built with a copy of fixed
// size instead of a call that branches on the size.

#ifndef KESTRUNE_SRC_TERM_LIST_SINK_H_
#define KESTRUNE_SRC_TERM_LIST_SINK_H_

#include <cstddef>
#include <string>
#include <vector>

#include "ascii.h"
#include "kestrune/analyzer.h"

namespace kestrune::detail {

class TermListSink final : public TokenSink {
 public:
  // Bytes a short term's buffer must have readable from its start.
  static constexpr std::size_t kPadded = 16;

  void add(const TokenView& t) override { terms.emplace_back(t.text); }

  // A term of `size` bytes at `padded`, which has at least kPadded readable
  // bytes.
  void add_padded(const char* padded, std::size_t size) {
    static_assert(kInlineStringBytes < kPadded);
    if (size <= kInlineStringBytes) {
      terms.emplace_back(padded, kInlineStringBytes).resize(size);
    } else {
      terms.emplace_back(padded, size);
    }
  }

  std::vector<std::string> terms;
};

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_TERM_LIST_SINK_H_
