// Copyright kestrune authors.

#include <algorithm>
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

// Converts to the string of its view: a token's text is built in place in
// the vector, not built and then moved there.
struct StringOf {
  std::string_view view;
  operator std::string() const { return std::string(view); }
};

}  // namespace

std::vector<Token> tokenize_words(std::string_view text,
                                  std::uint64_t max_token_length,
                                  const AsciiWordProfile* profile) {
  std::vector<Token> tokens;
  tokens.reserve(expected_token_count(text.size()));
  WordTokenScratch scratch;
  for_each_word_token(
      text, max_token_length, profile, scratch,
      [&tokens](std::string_view word, std::uint64_t start, std::uint64_t end) {
#if defined(__cpp_aggregate_paren_init)
        tokens.emplace_back(StringOf{word}, start, end, tokens.size());
#else  // compilers without parenthesized aggregate initialization (clang < 16)
        tokens.push_back(Token{StringOf{word}, start, end, tokens.size()});
#endif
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
