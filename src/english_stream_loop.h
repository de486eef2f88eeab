// Copyright kestrune authors.
//
// The loop behind stream_english, as a template over the sink's type and
// the steps' switches; english_stream.cpp picks the instantiation.

#ifndef KESTRUNE_SRC_ENGLISH_STREAM_LOOP_H_
#define KESTRUNE_SRC_ENGLISH_STREAM_LOOP_H_

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "english_stream.h"
#include "kestrune/porter_stemmer.h"
#include "normalize_in_place.h"
#include "positions.h"
#include "standard_tokenizer.h"
#include "stem_memo.h"
#include "term_list_sink.h"
#include "word_lookup.h"

namespace kestrune::detail {

inline constexpr std::string_view kRightQuote = "\xE2\x80\x99";  // U+2019

// The `n` bytes at `s` are ASCII and U+2019 only.
inline bool only_ascii_and_right_quotes(const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else if (std::string_view(s + i, std::min<std::size_t>(3, n - i)) ==
               kRightQuote) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// The `n` bytes at `s` end in U+2019 and "s" or "S".
inline bool ends_with_right_quote_possessive(const char* s, std::size_t n) {
  return n >= 4 && (s[n - 1] == 's' || s[n - 1] == 'S') &&
         std::string_view(s + n - 4, 3) == kRightQuote;
}

// Which steps run. The analyzer's default chain (lower-casing, possessives,
// stop words, stemming; no keywords, no folding) is compiled with these
// fixed, which takes their tests out of the per-token code; any other chain
// reads them at run time.
struct StepSwitches {
  bool possessive;
  bool lowercase;
  bool stemming;
  bool ascii_folding;
  bool stopping;
  bool marking;
};

struct DefaultChain {
  static constexpr bool possessive = true;
  static constexpr bool lowercase = true;
  static constexpr bool stemming = true;
  static constexpr bool ascii_folding = false;
  static constexpr bool stopping = true;
  static constexpr bool marking = false;
};

// stream_english's loop for a sink of type Sink (TermListSink, or TokenSink
// for any) and the switches `on`. Each instantiation is made in a file of
// its own: two in one file share the compiler's budget for inlining, and the
// per-token helpers are then called instead of inlined. Static, so that the
// lambdas it calls once are inlined.
template <typename Sink, typename Switches>
static void stream_english_with(std::string_view text,
                                std::uint64_t max_token_length,
                                const EnglishSteps& steps, Sink& sink,
                                const Switches on) {
  const bool nfkc = steps.normalize && steps.normalize->unicode_normalization();
  const bool possessive = on.possessive;
  const bool lowercase = on.lowercase;
  const bool stemming = on.stemming;
  const bool ascii_folding = on.ascii_folding;
  const auto& profile = linked_ascii_profile();
  const bool normalizing = nfkc || possessive || lowercase;
  const bool stopping = on.stopping;
  const bool marking = on.marking;
  const WordLookup* const stop_words =
      stopping ? &steps.stop->lookup() : nullptr;
  const WordLookup* const keywords =
      marking ? &steps.keywords->lookup() : nullptr;
  WordTokenScratch scratch;
  const char* const text_begin = text.data();
  const char* const text_end = text.data() + text.size();
  std::string term;  // the buffer of tokens off the short ASCII track
  // The short ASCII track: a token of up to kShort bytes is copied, checked
  // for ASCII and lower-cased in one pass into a buffer that is zero after
  // the word, so the word lookups compare whole 64-bit words.
  constexpr std::size_t kShort = 64;
  static_assert(WordLookup::kPadded >= StemMemo::kPadded);
  // A long word's stem is taken in whole 16-byte chunks.
  static_assert(kShort % 16 == 0);
  char buf[kShort + WordLookup::kPadded];
  StemMemo& stems = StemMemo::for_this_thread();
  std::uint64_t pending = 0;
  std::int64_t running = -1;
  auto emit = [&](std::string_view out, std::uint64_t start, std::uint64_t end,
                  bool keyword) {
    const std::uint64_t increment = 1 + pending;
    pending = 0;
    running = advance_position(running, increment);
    sink.add(TokenView{out, start, end, stored_position(running),
                       increment, keyword});
  };
  // analyze_terms' sink takes the short track's terms from `buf` directly.
  TermListSink* term_list = nullptr;
  if constexpr (std::is_same_v<Sink, TermListSink>) {
    term_list = &sink;
  } else if (typeid(sink) == typeid(TermListSink)) {
    term_list = static_cast<TermListSink*>(&sink);
  }
  static_assert(sizeof buf >= kShort + TermListSink::kPadded);
  auto emit_from_buf = [&, term_list](std::size_t n, std::uint64_t start,
                                      std::uint64_t end, bool keyword) {
    if (term_list != nullptr) {
      term_list->add_padded(buf, n);  // terms only: no positions to keep
    } else {
      emit(std::string_view(buf, n), start, end, keyword);
    }
  };
  for_each_word_token(
      text, max_token_length, profile ? &*profile : nullptr,
      scratch,
      // Out of line: inlined into the ASCII scanner's loop, the two compete
      // for registers and run more instructions. What stays the same for
      // the whole text is captured by value: one load from the closure
      // instead of two.
      [&, text_begin, text_end, stop_words, keywords, emit_from_buf](
          std::string_view word, std::uint64_t start, std::uint64_t end,
          auto... ascii_text) __attribute__((noinline)) {
        // Given AsciiTextToken: the word is ASCII and in the text.
        constexpr bool known_ascii = sizeof...(ascii_text) != 0;
        std::size_t n = word.size();
        if (n <= kShort) {
          // Tokens of ASCII and UTF-8 regions are views into the text; the
          // others are in the scratch buffers and are copied a byte at a time.
          const bool in_text =
              known_ascii || (std::less_equal<>{}(text_begin, word.data()) &&
                              std::less_equal<>{}(word.data() + n, text_end));
          auto copy_word = [&] {
            std::uint64_t seen = kNoWordCopy;
            if (in_text) {
              seen = copy_ascii_words(word.data(), n, text_begin, text_end,
                                      lowercase, buf);
            }
            if (seen == kNoWordCopy) {
              seen = 0;
              for (std::size_t i = 0; i < n; ++i) {
                const unsigned c = static_cast<unsigned char>(word[i]);
                seen |= c;
                const bool upper = lowercase && c - unsigned{'A'} < 26u;
                buf[i] = static_cast<char>(c + (upper ? 0x20 : 0));
              }
              std::memset(buf + n, 0, (8 - n % 8) % 8);
            }
            return seen;
          };
          // An ASCII token of up to 16 bytes with 16 bytes of text from its
          // start: one copy, which also zeroes all that the lookups read
          // after it.
          const bool copied_16 =
              known_ascii && n <= 16 && text_end - word.data() >= 16;
          std::uint64_t seen = 0;
          if (copied_16) {
            copy_short_ascii_word(word.data(), n, lowercase, buf);
          } else {
            seen = copy_word();
          }
          // Words of one- and two-byte characters (Latin, Greek, Cyrillic
          // ...) take the same track when lower-casing is all their
          // normalization does and no folding follows, and so do ASCII words
          // with typeset apostrophes (U+2019, which NFKC and lower-casing
          // leave alone). The two-byte track refuses the latter and leaves
          // the bytes it refuses unspecified: they are copied again.
          bool quoted = false;
          auto quote_track = [&] {
            copy_word();
            return quoted = only_ascii_and_right_quotes(buf, n);
          };
          if (known_ascii || !has_non_ascii_byte(seen) ||
              (!ascii_folding &&
               (lowercase_two_byte_token_in_place(buf, n, nfkc, lowercase) ||
                quote_track()))) {
            // NFKC maps ASCII to itself; "'S" was lower-cased to "'s" only
            // when lower-casing, which the test allows for. (A word just
            // copied by the vector is tested in the text: read back from the
            // copy, its last byte waits for the store.)
            if (possessive &&
                ends_with_ascii_possessive(
                    copied_16 ? word : std::string_view(buf, n))) {
              n -= 2;
              buf[n] = buf[n + 1] = 0;
            } else if (possessive && quoted &&
                       ends_with_right_quote_possessive(buf, n)) {
              n -= 4;
              std::memset(buf + n, 0, 4);
            }
            // Zero from the end of the last word copied.
            if (!copied_16) {
              std::memset(buf + (n + 7) / 8 * 8, 0, WordLookup::kPadded);
            }
            if (stopping && stop_words->contains_padded(buf, n)) {
              ++pending;
              return;
            }
            const bool keyword =
                marking && keywords->contains_padded(buf, n);
            if (stemming && !keyword) n = stems.stem(buf, n);
            emit_from_buf(n, start, end, keyword);
            return;
          }
        }
        term.assign(word);
        if (normalizing) {
          normalize_english_token_in_place(
              term, nfkc, possessive, lowercase);
        }
        if (stopping && stop_words->contains(term)) {
          ++pending;
          return;
        }
        const bool keyword = marking && keywords->contains(term);
        if (stemming && !keyword) {
          term.resize(porter_stem_in_place(term.data(), term.size()));
        }
        if (ascii_folding) ascii_fold_in_place(term);
        emit(term, start, end, keyword);
      });
}

// The default chain into analyze_terms' sink (english_stream_default.cpp).
void stream_default_chain_terms(std::string_view text,
                                std::uint64_t max_token_length,
                                const EnglishSteps& steps, TermListSink& sink);

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_ENGLISH_STREAM_LOOP_H_
