// Copyright kestrune authors.

#include <stdexcept>

#include "kestrune/tokenizer.h"
#include "standard_tokenizer.h"

namespace kestrune {

namespace detail {

std::vector<Token> tokenize_words(std::string_view text,
                                  std::uint64_t max_token_length,
                                  const AsciiWordProfile* profile) {
  std::vector<Token> tokens;
  WordTokenScratch scratch;
  for_each_word_token(
      text, max_token_length, profile, scratch,
      [&tokens](std::string_view word, std::uint64_t start, std::uint64_t end) {
        Token& token = tokens.emplace_back();
        token.text.assign(word);
        token.start_offset = start;
        token.end_offset = end;
        token.position = tokens.size() - 1;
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
