// Copyright kestrune authors.

#include "kestrune/english_analyzer.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "english_token.h"
#include "kestrune/normalization.h"
#include "kestrune/porter_stemmer.h"
#include "positions.h"
#include "stem_cache.h"
#include "unicode.h"
#include "word_tokens.h"

namespace kestrune {
namespace {

std::unordered_set<std::string> normalize_word_set(
    const std::unordered_set<std::string>& words, bool nfkc, bool possessive,
    bool lowercase) {
  std::unordered_set<std::string> out;
  out.reserve(words.size());
  for (const std::string& word : words) {
    out.insert(detail::normalize_english_token_utf8(word, nfkc, possessive,
                                                    lowercase));
  }
  return out;
}

std::unordered_set<std::string> stop_word_source(
    const EnglishAnalyzerOptions& options) {
  if (!options.stop_filter) return {};
  if (options.use_default_stop_words) {
    return EnglishAnalyzer::default_stop_words();
  }
  return options.stop_words;
}

}  // namespace

EnglishAnalyzer::EnglishAnalyzer()
    : EnglishAnalyzer(EnglishAnalyzerOptions{}) {}

EnglishAnalyzer::EnglishAnalyzer(EnglishAnalyzerOptions options)
    : unicode_normalization_(options.unicode_normalization),
      lowercase_(options.lowercase),
      english_possessive_(options.english_possessive),
      stemming_(options.stemming),
      ascii_folding_(options.ascii_folding),
      tokenizer_(StandardTokenizer::kDefaultMaxTokenLength),
      stop_filter_(normalize_word_set(stop_word_source(options),
                                      unicode_normalization_,
                                      english_possessive_, lowercase_)),
      keywords_(normalize_word_set(options.stem_exclusion_set,
                                   unicode_normalization_, english_possessive_,
                                   lowercase_)),
      keyword_lookup_(keywords_) {}

EnglishAnalyzer::~EnglishAnalyzer() = default;

const std::unordered_set<std::string>& EnglishAnalyzer::default_stop_words() {
  // Built on first use; static initialization is thread-safe.
  static const std::unordered_set<std::string> words{
      "a",    "an",   "and",  "are",  "as",   "at",    "be",   "but",   "by",
      "for",  "if",   "in",   "into", "is",   "it",    "no",   "not",   "of",
      "on",   "or",   "such", "that", "the",  "their", "then", "there", "these",
      "they", "this", "to",   "was",  "will", "with"};
  return words;
}

std::string EnglishAnalyzer::apply_char_filters(std::string_view text) const {
  return Analyzer::apply_char_filters(text);
}

std::vector<Token> EnglishAnalyzer::create_tokens(std::string_view text) const {
  return tokenizer_.tokenize(text);
}

void EnglishAnalyzer::apply_token_filters(std::vector<Token>& tokens) const {
  if (unicode_normalization_ || english_possessive_ || lowercase_) {
    for (Token& token : tokens) {
      // Tokenizer output is well-formed UTF-8.
      detail::normalize_english_token_in_place(
          token.text, unicode_normalization_, english_possessive_, lowercase_);
    }
  }
  stop_filter_.apply(tokens);
  mark_keywords(tokens);
  if (stemming_) stem_filter_.apply(tokens);
  if (ascii_folding_) ascii_folding_filter_.apply(tokens);
}

bool EnglishAnalyzer::stream_analysis(std::string_view text,
                                      TokenSink& sink) const {
  const auto& profile = detail::linked_ascii_profile();
  const bool normalizing =
      unicode_normalization_ || english_possessive_ || lowercase_;
  const bool stopping = !stop_filter_.stop_words().empty();
  const bool marking = !keywords_.empty();
  detail::WordTokenScratch scratch;
  const char* const text_begin = text.data();
  const char* const text_end = text.data() + text.size();
  std::string term;  // the buffer of tokens off the short ASCII track
  // The short ASCII track: a token of up to kShort bytes is copied, checked
  // for ASCII and lower-cased in one pass into a buffer that is zero after
  // the word, so the word lookups compare whole 64-bit words.
  constexpr std::size_t kShort = 64;
  static_assert(detail::WordLookup::kPadded >= detail::StemMemo::kPadded);
  char buf[kShort + detail::WordLookup::kPadded];
  detail::StemMemo& stems = detail::StemMemo::for_this_thread();
  std::uint64_t pending = 0;
  std::int64_t running = -1;
  auto emit = [&](std::string_view out, std::uint64_t start, std::uint64_t end,
                  bool keyword) {
    const std::uint64_t increment = 1 + pending;
    pending = 0;
    running = detail::advance_position(running, increment);
    sink.add(TokenView{out, start, end, detail::stored_position(running),
                       increment, keyword});
  };
  detail::for_each_word_token(
      text, tokenizer_.max_token_length(), profile ? &*profile : nullptr,
      scratch,
      [&](std::string_view word, std::uint64_t start, std::uint64_t end) {
        std::size_t n = word.size();
        if (n <= kShort) {
          // Tokens of ASCII and UTF-8 regions are views into the text; the
          // others are in the scratch buffers and are copied a byte at a time.
          const bool in_text = std::less_equal<>{}(text_begin, word.data()) &&
                               std::less_equal<>{}(word.data() + n, text_end);
          std::uint64_t seen = detail::kNoWordCopy;
          if (in_text) {
            seen = detail::copy_ascii_words(word.data(), n, text_begin,
                                            text_end, lowercase_, buf);
          }
          if (seen == detail::kNoWordCopy) {
            seen = 0;
            for (std::size_t i = 0; i < n; ++i) {
              const unsigned c = static_cast<unsigned char>(word[i]);
              seen |= c;
              const bool upper = lowercase_ && c - unsigned{'A'} < 26u;
              buf[i] = static_cast<char>(c + (upper ? 0x20 : 0));
            }
            std::memset(buf + n, 0, (8 - n % 8) % 8);
          }
          if ((seen & 0x8080808080808080ull) == 0) {
            // NFKC maps ASCII to itself; "'S" was lower-cased to "'s" only
            // when lower-casing, which the test allows for.
            if (english_possessive_ && n >= 2 && buf[n - 2] == '\'' &&
                (buf[n - 1] == 's' || buf[n - 1] == 'S')) {
              n -= 2;
              buf[n] = buf[n + 1] = 0;
            }
            // Zero from the end of the last word copied.
            std::memset(buf + (n + 7) / 8 * 8, 0, detail::WordLookup::kPadded);
            if (stopping && stop_filter_.is_stop_word_padded(buf, n)) {
              ++pending;
              return;
            }
            const bool keyword =
                marking && keyword_lookup_.contains_padded(buf, n);
            if (stemming_ && !keyword) n = stems.stem(buf, n);
            emit(std::string_view(buf, n), start, end, keyword);
            return;
          }
        }
        term.assign(word);
        if (normalizing) {
          detail::normalize_english_token_in_place(
              term, unicode_normalization_, english_possessive_, lowercase_);
        }
        if (stopping && stop_filter_.is_stop_word(term)) {
          ++pending;
          return;
        }
        const bool keyword = marking && keyword_lookup_.contains(term);
        if (stemming_ && !keyword) {
          term.resize(detail::porter_stem_in_place(term.data(), term.size()));
        }
        if (ascii_folding_) detail::ascii_fold_in_place(term);
        emit(term, start, end, keyword);
      });
  return true;
}

std::string EnglishAnalyzer::normalize_text(std::string_view text) const {
  std::string out(text);
  if (unicode_normalization_) out = detail::normalize_nfkc_utf8(out);
  if (lowercase_) out = detail::lowercase_utf8(out);
  if (ascii_folding_) out = detail::ascii_fold_utf8(out);
  return out;
}

void EnglishAnalyzer::mark_keywords(std::vector<Token>& tokens) const {
  if (keywords_.empty()) return;
  for (Token& token : tokens) {
    if (keyword_lookup_.contains(token.text)) token.keyword = true;
  }
}

}  // namespace kestrune
