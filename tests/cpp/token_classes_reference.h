// A plain reference for the pipeline tokenizer with token classes, shared by
// the tests and the fuzz target: the class tokens the scanner finds, and the
// standard tokenizer's words run over the whole text with every class token
// (and every separating "@") blanked to spaces, one per UTF-16 code unit,
// so that word offsets need no bookkeeping. ICU breaks around spaces, so
// the words are those of the text between the class tokens; a word whose
// whole text is a class token has that class.

#ifndef KESTRUNE_TESTS_CPP_TOKEN_CLASSES_REFERENCE_H_
#define KESTRUNE_TESTS_CPP_TOKEN_CLASSES_REFERENCE_H_

#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/pipeline.h"
#include "kestrune/tokenizer.h"
#include "token_classes.h"

namespace kestrune::reference {

struct ClassedToken {
  std::string text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  TokenClass kind = TokenClass::WORD;

  friend bool operator==(const ClassedToken&, const ClassedToken&) = default;
  friend std::ostream& operator<<(std::ostream& os, const ClassedToken& t) {
    return os << "{\"" << t.text << "\" [" << t.start << "," << t.end
              << ") class " << static_cast<int>(t.kind) << "}";
  }
};

inline std::uint64_t units_of(std::string_view text) {
  return static_cast<std::uint64_t>(
      icu::UnicodeString::fromUTF8(
          icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
          .length());
}

// The UTF-8 of the UTF-16 code units [start, end) of `text`, which is
// what a token between those offsets holds.
inline std::string utf16_slice(std::string_view text, std::uint64_t start,
                               std::uint64_t end) {
  std::string out;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .tempSubStringBetween(static_cast<std::int32_t>(start),
                            static_cast<std::int32_t>(end))
      .toUTF8String(out);
  return out;
}

inline std::vector<ClassedToken> class_tokens(std::string_view text,
                                              const TokenClasses& classes,
                                              std::uint64_t max_length) {
  std::vector<detail::ClassSpan> spans;
  detail::find_class_spans(text, classes, max_length, spans);
  std::vector<ClassedToken> out;
  std::string blanked;
  std::size_t from = 0;
  for (const detail::ClassSpan& span : spans) {
    blanked.append(text.substr(from, span.begin - from));
    const std::string_view t = text.substr(span.begin, span.end - span.begin);
    const std::uint64_t start = units_of(text.substr(0, span.begin));
    const std::uint64_t n = units_of(t);
    blanked.append(n, ' ');
    if (span.kind != TokenClass::WORD) {
      out.push_back({std::string(t), start, start + n, span.kind});
    }
    from = span.end;
  }
  blanked.append(text.substr(from));
  for (const Token& w : StandardTokenizer(max_length).tokenize(blanked)) {
    out.push_back({w.text, w.start_offset, w.end_offset,
                   detail::class_of(w.text, classes, spans)});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ClassedToken& a, const ClassedToken& b) {
                     return a.start < b.start;
                   });
  return out;
}

// What a pipeline's tokenizer hands to the filters, with the classes.
inline std::vector<ClassedToken> tokenizer_output(const Pipeline& pipeline,
                                                  std::string_view text) {
  struct Collect final : PipelineObserver {
    void passed(std::size_t stage, const TokenBuffer& t) override {
      if (stage == 0) {
        tokens.push_back({std::string(t.text()), t.start_offset, t.end_offset,
                          t.token_class});
      }
    }
    void dropped(std::size_t, const TokenBuffer&) override {}
    std::vector<ClassedToken> tokens;
  } collect;
  pipeline.analyze_observed(text, collect);
  return collect.tokens;
}

}  // namespace kestrune::reference

#endif  // KESTRUNE_TESTS_CPP_TOKEN_CLASSES_REFERENCE_H_
