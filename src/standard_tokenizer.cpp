// Copyright kestrune authors.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

#include "kestrune/tokenizer.h"
#include "standard_tokenizer.h"

namespace kestrune {

namespace detail {

namespace {

// Room for the tokens of English text (a word and its separator take about
// six bytes), so that most texts fill one allocation and none grows by
// copying its tokens; bounded so that a huge text does not reserve more than
// it can fill before growing.
std::size_t expected_token_count(std::size_t bytes) {
  constexpr std::size_t kMaxReserved = std::size_t{1} << 14;
  return std::min(bytes / 5 + 2, kMaxReserved);
}

// Converts to the token it describes, so that emplace_back builds the token
// (its text included) in place in the vector, not built and then moved there.
struct TokenOf {
  std::string_view text;
  std::uint64_t start;
  std::uint64_t end;
  std::uint64_t position;
  operator Token() const {
    return Token{std::string(text), start, end, position, 1, false};
  }
};

}  // namespace

std::vector<Token> tokenize_words(std::string_view text,
                                  std::uint64_t max_token_length,
                                  const AsciiWordProfile* profile) {
  std::vector<Token> tokens;
  tokens.reserve(expected_token_count(text.size()));
  WordTokenScratch scratch;
  const char* const text_begin = text.data();
  const char* const text_end = text.data() + text.size();
  for_each_word_token(
      text, max_token_length, profile, scratch,
      [&](std::string_view word, std::uint64_t start, std::uint64_t end) {
        // A short word of the text with kInlineStringBytes readable from
        // its start is built from a copy of that many and cut back.
        constexpr std::size_t kInline = kInlineStringBytes;
        const std::size_t n = word.size();
        if (n <= kInline &&
            std::less_equal<>{}(text_begin, word.data()) &&
            std::less_equal<>{}(word.data(), text_end) &&
            text_end - word.data() >= static_cast<std::ptrdiff_t>(kInline)) {
          tokens
              .emplace_back(TokenOf{std::string_view(word.data(), kInline),
                                    start, end, tokens.size()})
              .text.resize(n);
        } else {
          tokens.emplace_back(TokenOf{word, start, end, tokens.size()});
        }
      });
  return tokens;
}

}  // namespace detail

StandardTokenizer::StandardTokenizer(std::uint64_t max_token_length) {
  set_max_token_length(max_token_length);
}

void StandardTokenizer::set_max_token_length(std::uint64_t max_token_length) {
  if (max_token_length == 0) {
    throw std::invalid_argument(
        "standard tokenizer max token length must be greater than zero");
  }
  max_token_length_ = max_token_length;
}

std::vector<Token> StandardTokenizer::tokenize(std::string_view text) const {
  detail::check_text_length(text);
  const auto& profile = detail::linked_ascii_profile();
  return detail::tokenize_words(text, max_token_length_,
                                profile ? &*profile : nullptr);
}

}  // namespace kestrune
