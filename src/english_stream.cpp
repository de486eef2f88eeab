// Copyright kestrune authors.

#include "english_stream.h"

#include <typeinfo>

#include "english_stream_loop.h"

namespace kestrune::detail {

// Reads the steps into switches once per text, then runs the shared loop, with the switches fixed
// at compile time for the default chain into a TermListSink.
void stream_english(std::string_view text, std::uint64_t max_token_length,
                    const EnglishSteps& steps, TokenSink& sink) {
  // Positional: must follow the field order of StepSwitches, since swapped bools would still
  // compile.
  const StepSwitches on{
      steps.normalize && steps.normalize->english_possessive(),
      steps.normalize && steps.normalize->lowercase(),
      steps.porter_stem,
      steps.ascii_folding,
      steps.stop != nullptr,
      steps.keywords != nullptr};
  // NFKC is not tested, as the loop reads it from `steps` either way. typeid matches the exact
  // type only, so the cast below holds.
  if (on.possessive && on.lowercase && on.stemming && !on.ascii_folding &&
      on.stopping && !on.marking && typeid(sink) == typeid(TermListSink)) {
    return stream_default_chain_terms(text, max_token_length, steps,
                                      static_cast<TermListSink&>(sink));
  }
  stream_english_with(text, max_token_length, steps, sink, on);
}

}  // namespace kestrune::detail
