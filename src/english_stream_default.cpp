// Copyright kestrune authors.
//
// analyze_terms with the English analyzer's default chain, the most common
// call, compiled on its own: see stream_english_with.

#include "english_stream_loop.h"

namespace kestrune::detail {

void stream_default_chain_terms(std::string_view text,
                                std::uint64_t max_token_length,
                                const EnglishSteps& steps, TermListSink& sink) {
  stream_english_with(text, max_token_length, steps, sink, DefaultChain{});
}

}  // namespace kestrune::detail
