// Copyright kestrune authors.
//
// The English steps fused by hand into one loop with one buffer, for
// EnglishAnalyzer and for any Pipeline whose filters are those steps in
// their order (NormalizeFilter, StopFilter, KeywordMarkerFilter, Porter
// stemming, AsciiFoldingFilter, each optional). The short ASCII track
// lower-cases while it copies and never leaves its stack buffer. It gives
// exactly what the filters' own process() gives (tests compare the two on
// random and real text).

#ifndef KESTRUNE_SRC_ENGLISH_STREAM_H_
#define KESTRUNE_SRC_ENGLISH_STREAM_H_

#include <cstdint>
#include <string_view>

#include "kestrune/analyzer.h"
#include "kestrune/pipeline_filters.h"
#include "kestrune/token_filters.h"

namespace kestrune::detail {

// The steps that run; null or false for those left out.
struct EnglishSteps {
  const NormalizeFilter* normalize = nullptr;
  const StopFilter* stop = nullptr;
  const KeywordMarkerFilter* keywords = nullptr;
  bool porter_stem = false;
  bool ascii_folding = false;
};

// The standard tokenizer's tokens of `text` through `steps`, into `sink`.
void stream_english(std::string_view text, std::uint64_t max_token_length,
                    const EnglishSteps& steps, TokenSink& sink);

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_ENGLISH_STREAM_H_
