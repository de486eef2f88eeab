// Copyright kestrune authors.
//
// Tokenizer and StandardTokenizer: UTF-8 text to word tokens.

#ifndef KESTRUNE_TOKENIZER_H_
#define KESTRUNE_TOKENIZER_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "kestrune/token.h"

namespace kestrune {

class Tokenizer {
 public:
  virtual ~Tokenizer() = default;
  virtual std::vector<Token> tokenize(std::string_view text) const = 0;

 protected:
  Tokenizer() = default;
  Tokenizer(const Tokenizer&) = default;
  Tokenizer& operator=(const Tokenizer&) = default;
};

// Cuts text into words with ICU's root-locale word break rules.
//
//   StandardTokenizer tokenizer;                 // max token length 255
//   auto tokens = tokenizer.tokenize("Hello, World!");
//   // "Hello" [0,5) pos 0, "World" [7,12) pos 1
//
// Only segments ICU classes as words (numbers, letters, kana, ideographs) are
// kept; segments of underscores alone are dropped. Adjacent words that both
// hold an ASCII letter and are separated by exactly one ":" join into one
// token ("a1:b2", "std:vector"). A token longer than the maximum, in UTF-16
// code units, is split into pieces of the maximum; a surrogate pair cut by a
// piece boundary leaves U+FFFD in each piece's text.
//
// Token texts are the source characters re-encoded as UTF-8 (no case mapping
// or normalization); ill-formed UTF-8 decodes to U+FFFD, one code unit per
// bad sequence, and never forms a word. Positions are 0, 1, 2, ...;
// increments are 1; keyword is false.
//
// Throws std::length_error for texts over 2147483647 bytes (ICU indexes are
// 32-bit) and std::runtime_error("failed to create ICU word break iterator").
//
// tokenize() may run on one object from any number of threads; each thread
// keeps its own break iterator for its lifetime. set_max_token_length() must
// not race with tokenize().
class StandardTokenizer final : public Tokenizer {
 public:
  static constexpr std::uint64_t kDefaultMaxTokenLength = 255;

  // Throws std::invalid_argument when max_token_length is 0.
  explicit StandardTokenizer(
      std::uint64_t max_token_length = kDefaultMaxTokenLength);

  // Zero throws std::invalid_argument("standard tokenizer max token length
  // must be greater than zero") and keeps the old value. 2^31 and more mean
  // no limit, since no text has that many code units.
  void set_max_token_length(std::uint64_t max_token_length);
  std::uint64_t max_token_length() const { return max_token_length_; }

  std::vector<Token> tokenize(std::string_view text) const override;

 private:
  std::uint64_t max_token_length_ = kDefaultMaxTokenLength;
};

}  // namespace kestrune

#endif  // KESTRUNE_TOKENIZER_H_
