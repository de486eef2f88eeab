// Copyright kestrune authors.

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "ascii.h"
#include "kestrune/tokenizer.h"
#include "unicode.h"

namespace kestrune {
namespace {

// One word iterator per thread, shared by every tokenizer in that thread and
// destroyed at thread exit. A failed creation caches nothing.
icu::BreakIterator& thread_word_iterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator;
  if (!iterator) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !created) {
      throw std::runtime_error("failed to create ICU word break iterator");
    }
    iterator = std::move(created);
  }
  return *iterator;
}

// Points the iterator at a UTF-16 buffer for one call and detaches it again
// on every exit, so the thread's iterator never refers to a freed buffer.
class IteratorText {
 public:
  IteratorText(icu::BreakIterator& iterator, const char16_t* units,
               std::int32_t length)
      : iterator_(iterator) {
    UErrorCode status = U_ZERO_ERROR;
    utext_openUChars(&text_, units, length, &status);
    iterator_.setText(&text_, status);
    if (U_FAILURE(status)) {
      detach();
      throw std::runtime_error("failed to set ICU word break iterator text");
    }
  }
  ~IteratorText() { detach(); }
  IteratorText(const IteratorText&) = delete;
  IteratorText& operator=(const IteratorText&) = delete;

 private:
  void detach() {
    UErrorCode status = U_ZERO_ERROR;
    UText empty = UTEXT_INITIALIZER;
    utext_openUChars(&empty, u"", 0, &status);
    iterator_.setText(&empty, status);
    utext_close(&empty);
    utext_close(&text_);
  }

  icu::BreakIterator& iterator_;
  UText text_ = UTEXT_INITIALIZER;
};

struct Span {
  std::int32_t start;
  std::int32_t end;
};

bool has_ascii_letter(const char16_t* units, Span span) {
  for (std::int32_t i = span.start; i < span.end; ++i) {
    if (units[i] < 0x80 && detail::is_ascii_letter(units[i])) return true;
  }
  return false;
}

bool only_low_lines(const char16_t* units, Span span) {
  for (std::int32_t i = span.start; i < span.end; ++i) {
    if (units[i] != u'_') return false;
  }
  return true;
}

}  // namespace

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
  // The one decoding of this call; every later step indexes into `units`.
  const bool ascii = detail::is_ascii(text);
  std::u16string units;
  if (ascii) {
    units.assign(text.begin(), text.end());
  } else {
    units.resize(text.size());  // UTF-16 never needs more units than bytes
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<std::int32_t>(units.size()),
                         &length, text.data(),
                         static_cast<std::int32_t>(text.size()), 0xFFFD,
                         nullptr, &status);
    if (U_FAILURE(status)) {
      throw std::runtime_error("failed to decode UTF-8 text with ICU");
    }
    units.resize(static_cast<std::size_t>(length));
  }
  const char16_t* u = units.data();
  const auto length = static_cast<std::int32_t>(units.size());

  // Word pass: ICU gives non-word segments (spaces, punctuation, symbols)
  // rule statuses below UBRK_WORD_NONE_LIMIT (100).
  std::vector<Span> spans;
  {
    icu::BreakIterator& iterator = thread_word_iterator();
    IteratorText bound(iterator, u, length);
    std::int32_t start = iterator.first();
    for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator.next()) {
      if (iterator.getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;
      const Span span{start, end};
      if (end <= start || only_low_lines(u, span)) continue;
      spans.push_back(span);
    }
  }

  // Colon joining: "a1:b2:c3" is one token when both sides of each single
  // colon hold an ASCII letter. The joined text is the whole source range.
  if (spans.size() >= 2) {
    std::vector<Span> joined;
    joined.reserve(spans.size());
    Span acc = spans.front();
    bool acc_letter = has_ascii_letter(u, acc);
    for (std::size_t i = 1; i < spans.size(); ++i) {
      const Span next = spans[i];
      const bool next_letter = has_ascii_letter(u, next);
      if (acc.end < length && u[acc.end] == u':' && next.start == acc.end + 1 &&
          acc_letter && next_letter) {
        acc.end = next.end;
      } else {
        joined.push_back(acc);
        acc = next;
        acc_letter = next_letter;
      }
    }
    joined.push_back(acc);
    spans = std::move(joined);
  }

  // Length splitting into pieces of at most max_token_length_ code units.
  // Lengths are compared in 64 bits, so a maximum of 2^31 or more never
  // splits.
  std::vector<Token> tokens;
  tokens.reserve(spans.size());
  const std::uint64_t max = max_token_length_;
  auto emit = [&](std::int32_t start, std::int32_t end) {
    Token token;
    token.text =
        ascii ? std::string(text.substr(static_cast<std::size_t>(start),
                                        static_cast<std::size_t>(end - start)))
              : detail::encode_utf8(u + start,
                                    static_cast<std::size_t>(end - start));
    token.start_offset = static_cast<std::uint64_t>(start);
    token.end_offset = static_cast<std::uint64_t>(end);
    token.position = tokens.size();
    tokens.push_back(std::move(token));
  };
  for (const Span span : spans) {
    const auto n = static_cast<std::uint64_t>(span.end - span.start);
    if (n <= max) {
      emit(span.start, span.end);
      continue;
    }
    for (std::uint64_t p = static_cast<std::uint64_t>(span.start);
         p < static_cast<std::uint64_t>(span.end); p += max) {
      const std::uint64_t e =
          std::min(p + max, static_cast<std::uint64_t>(span.end));
      emit(static_cast<std::int32_t>(p), static_cast<std::int32_t>(e));
    }
  }
  return tokens;
}

}  // namespace kestrune
