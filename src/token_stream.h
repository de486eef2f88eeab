// Copyright kestrune authors.
//
// The streaming core shared by Pipeline and EnglishAnalyzer: the standard
// tokenizer's tokens loaded one at a time into a TokenBuffer and handed to a
// chain; the chain ends each token with StreamOut::emit (to the sink, with
// its position) or StreamOut::drop (its increment carries over).

#ifndef KESTRUNE_SRC_TOKEN_STREAM_H_
#define KESTRUNE_SRC_TOKEN_STREAM_H_

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ascii.h"
#include "kestrune/analyzer.h"
#include "kestrune/pipeline.h"
#include "positions.h"
#include "standard_tokenizer.h"
#include "token_classes.h"
#include "word_break.h"

namespace kestrune::detail {

class StreamOut {
 public:
  explicit StreamOut(TokenSink& sink) : sink_(sink) {}

  void emit(const TokenBuffer& token) {
    const std::uint64_t increment =
        add_increments(token.position_increment, pending_);
    pending_ = 0;
    running_ = advance_position(running_, increment);
    sink_.add(TokenView{token.text(), token.start_offset, token.end_offset,
                        stored_position(running_), increment, token.keyword});
  }
  void drop(const TokenBuffer& token) noexcept {
    pending_ = add_increments(pending_, token.position_increment);
  }

 private:
  TokenSink& sink_;
  std::uint64_t pending_ = 0;
  std::int64_t running_ = -1;
};

// Collects what a stream ends with.
class TokenListSink final : public TokenSink {
 public:
  void add(const TokenView& t) override {
    tokens.push_back(Token{std::string(t.text), t.start_offset, t.end_offset,
                           t.position, t.position_increment, t.keyword});
  }
  std::vector<Token> tokens;
};

// The tokens of a list, each loaded into a buffer as it is and handed to
// chain(TokenBuffer&, StreamOut&); what the chain emits, with positions
// from the increments. With `classes`, a token whose whole text is a token
// of an enabled class gets that class.
template <typename Chain>
std::vector<Token> stream_token_list(const std::vector<Token>& tokens,
                                     Chain&& chain,
                                     const TokenClasses* classes = nullptr) {
  TokenListSink collected;
  collected.tokens.reserve(tokens.size());
  StreamOut out(collected);
  TokenBuffer buffer;
  std::vector<ClassSpan> spans;
  for (const Token& token : tokens) {
    buffer.set_text(token.text);
    buffer.start_offset = token.start_offset;
    buffer.end_offset = token.end_offset;
    buffer.position_increment = token.position_increment;
    buffer.keyword = token.keyword;
    buffer.token_class = classes != nullptr && classes->any()
                             ? class_of(token.text, *classes, spans)
                             : TokenClass::WORD;
    chain(buffer, out);
  }
  return std::move(collected.tokens);
}

// Calls chain(TokenBuffer&) for every token of the standard tokenizer (the
// ASCII scanner where the linked ICU allows), the buffer holding the
// token's text (ASCII lower-cased in the copy if `lowercase`), offsets,
// increment 1, keyword false and class WORD; with token classes, the class
// tokens in their places and the standard tokenizer's between them.
template <typename Chain>
void stream_tokens(std::string_view text,
                   const PipelineTokenizerOptions& options, bool lowercase,
                   TokenBuffer& buffer, Chain&& chain) {
  const auto& profile = linked_ascii_profile();
  WordTokenScratch scratch;
  const char* const lo = text.data();
  const char* const hi = text.data() + text.size();
  std::uint64_t base = 0;  // UTF-16 offset of `words`'s text
  const bool classes = options.token_classes.any();
  std::vector<ClassSpan> spans;
  // Returns the part's length in UTF-16 code units.
  auto words = [&](std::string_view part) {
    return for_each_word_token(
        part, options.max_token_length, profile ? &*profile : nullptr,
        scratch,
        [&](std::string_view word, std::uint64_t start, std::uint64_t end) {
          buffer.load(word, lo, hi, lowercase);
          buffer.start_offset = base + start;
          buffer.end_offset = base + end;
          buffer.position_increment = 1;
          buffer.keyword = false;
          // Words hold no "@", "#" or "/": only a dotted one ("www.")
          // or a non-ASCII one (a keycap) can be a class token.
          buffer.token_class =
              classes && (!buffer.ascii() ||
                          word.find('.') != std::string_view::npos)
                  ? class_of(word, options.token_classes, spans)
                  : TokenClass::WORD;
          chain(buffer);
        });
  };
  if (!classes) {
    words(text);
    return;
  }
  check_text_length(text);
  std::vector<ClassSpan> found;
  find_class_spans(text, options.token_classes, options.max_token_length,
                   found);
  std::size_t from = 0;
  for (const ClassSpan& span : found) {
    const std::string_view before = text.substr(from, span.begin - from);
    base += words(before);
    const std::string_view token = text.substr(span.begin, span.end - span.begin);
    const std::uint64_t units = utf16_length(token);
    if (span.kind != TokenClass::WORD) {
      buffer.load(token, lo, hi, lowercase);
      buffer.start_offset = base;
      buffer.end_offset = base + units;
      buffer.position_increment = 1;
      buffer.keyword = false;
      buffer.token_class = span.kind;
      chain(buffer);
    }
    base += units;
    from = span.end;
  }
  words(text.substr(from));
}

}  // namespace kestrune::detail

namespace kestrune {

inline void TokenBuffer::load(std::string_view word, const char* lo,
                              const char* hi, bool lowercase) {
  const std::size_t n = word.size();
  reserve(n);
  // Tokens of ASCII and UTF-8 regions are views into the text, read in
  // whole words; the others are in the tokenizer's buffers.
  const bool in_text = std::less_equal<>{}(lo, word.data()) &&
                       std::less_equal<>{}(word.data() + n, hi);
  std::uint64_t seen = detail::kNoWordCopy;
  if (in_text) {
    seen = detail::copy_ascii_words(word.data(), n, lo, hi, lowercase, data_);
  }
  bool lowered = lowercase && seen != detail::kNoWordCopy;
  if (seen == detail::kNoWordCopy ||
      (lowered && detail::has_non_ascii_byte(seen))) {
    // Not ASCII, or not read in words: the bytes as they are.
    std::memcpy(data_, word.data(), n);
    std::memset(data_ + n, 0, detail::padded_size(n) - n);
    seen = detail::is_ascii(word) ? 0 : 0x80;
    lowered = false;
  }
  size_ = n;
  std::memset(data_ + detail::padded_size(n), 0, kPadding);
  ascii_ = !detail::has_non_ascii_byte(seen);
  ascii_lowered_ = lowered;
}

}  // namespace kestrune

#endif  // KESTRUNE_SRC_TOKEN_STREAM_H_
