// Copyright kestrune authors.

#include "kestrune/english_analyzer.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "english_stream.h"
#include "filter_tracks.h"
#include "kestrune/normalization.h"
#include "token_stream.h"

namespace kestrune {
namespace {

// Turns text into English index tokens: standard tokenization, then optional normalization, stop
// word removal, keyword marking, Porter stemming and ASCII folding, in that order. The constructor
// fixes the options, builds the filters and works out which steps have anything to do. Two paths
// run the steps: apply_token_filters sends a token list through run_filters, while stream_analysis
// hands the raw text to the fused loop in stream_english. filters() lists the same steps as
// separate objects, so a change to the order or conditions of one has to be made in all of them.
std::unordered_set<std::string> normalize_word_set(
    const std::unordered_set<std::string>& words, bool nfkc, bool possessive,
    bool lowercase) {
  std::unordered_set<std::string> out;
  out.reserve(words.size());
  for (const std::string& word : words) {
    // Words get the same normalization as tokens, because lookups compare against normalized token
    // text. With possessive and lowercase on, "It's" is stored as "it", and words that become
    // equal merge into one entry.
    out.insert(detail::normalize_english_token_utf8(word, nfkc, possessive,
                                                    lowercase));
  }
  return out;
}

// The default list replaces options.stop_words rather than adding to it. With the stop filter off
// the set is empty, which leaves stopping_ false, so the step is skipped altogether.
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

// The filters are built from the members, not from `options`, so the flag members must be declared
// before them in the class: C++ initializes in declaration order. Likewise stopping_ and marking_
// read the finished filters.
EnglishAnalyzer::EnglishAnalyzer(EnglishAnalyzerOptions options)
    : unicode_normalization_(options.unicode_normalization),
      lowercase_(options.lowercase),
      english_possessive_(options.english_possessive),
      stemming_(options.stemming),
      ascii_folding_(options.ascii_folding),
      tokenizer_(StandardTokenizer::kDefaultMaxTokenLength),
      normalize_filter_(std::make_shared<NormalizeFilter>(
          unicode_normalization_, english_possessive_, lowercase_)),
      stop_filter_(std::make_shared<StopFilter>(normalize_word_set(
          stop_word_source(options), unicode_normalization_,
          english_possessive_, lowercase_))),
      keyword_filter_(std::make_shared<KeywordMarkerFilter>(
          normalize_word_set(options.stem_exclusion_set,
                             unicode_normalization_, english_possessive_,
                             lowercase_))),
      stem_filter_(std::make_shared<PorterStemFilter>()),
      ascii_folding_filter_(std::make_shared<AsciiFoldingFilter>()),
      normalizing_(unicode_normalization_ || english_possessive_ ||
                   lowercase_),
      stopping_(!stop_filter_->stop_words().empty()),
      marking_(!keyword_filter_->words().empty()) {}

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

// The one chain of the English steps, called with the filters' concrete
// (final) types so that the calls are direct. Ends each token with
// out.emit or out.drop.
template <typename Out>
void EnglishAnalyzer::run_filters(TokenBuffer& token, Out& out) const {
  if (normalizing_) {
    if (token.ascii()) {
      detail::normalize_ascii_token(token, english_possessive_, lowercase_);
    } else {
      normalize_filter_->process(token);
    }
  }
  // Stop words are matched after normalization but before stemming, so the set holds unstemmed
  // forms. A dropped token skips the remaining steps.
  if (stopping_ && !stop_filter_->process(token)) return out.drop(token);
  if (marking_) keyword_filter_->process(token);
  // Leaves tokens with the keyword flag unchanged, so marking has to come first.
  if (stemming_) detail::porter_stem_token(token);
  if (ascii_folding_) ascii_folding_filter_->process(token);
  out.emit(token);
}

void EnglishAnalyzer::apply_token_filters(std::vector<Token>& tokens) const {
  // An empty stop set leaves positions as they were; otherwise they follow
  // the increments, as the stop filter sets them.
  std::vector<std::uint64_t> positions;
  if (!stopping_) {
    for (const Token& token : tokens) positions.push_back(token.position);
  }
  std::vector<Token> filtered = detail::stream_token_list(
      tokens, [this](TokenBuffer& token, detail::StreamOut& out) {
        run_filters(token, out);
      });
  if (!stopping_) {
    // Indexing by i relies on one output per input: run_filters drops tokens only in the stop
    // step, which is off here.
    for (std::size_t i = 0; i < positions.size(); ++i) {
      filtered[i].position = positions[i];
    }
  }
  tokens.swap(filtered);
}

bool EnglishAnalyzer::stream_analysis(std::string_view text,
                                      TokenSink& sink) const {
  detail::stream_english(text, tokenizer_.max_token_length(), steps(), sink);
  return true;
}

// The pointers are borrowed from this analyzer's filters, so the result must not outlive it. A
// null pointer or false flag skips that step.
detail::EnglishSteps EnglishAnalyzer::steps() const {
  return detail::EnglishSteps{
      normalizing_ ? normalize_filter_.get() : nullptr,
      stopping_ ? stop_filter_.get() : nullptr,
      marking_ ? keyword_filter_.get() : nullptr, stemming_, ascii_folding_};
}

Pipeline::Filters EnglishAnalyzer::filters() const {
  Pipeline::Filters out;
  if (normalizing_) out.push_back(normalize_filter_);
  if (stopping_) out.push_back(stop_filter_);
  if (marking_) out.push_back(keyword_filter_);
  if (stemming_) out.push_back(stem_filter_);
  if (ascii_folding_) out.push_back(ascii_folding_filter_);
  return out;
}

// Works on the whole text, so possessives, stop words and stems are left alone. With all three
// options on, "Café's" becomes "café's" and then "cafe's".
std::string EnglishAnalyzer::normalize_text(std::string_view text) const {
  std::string out(text);
  if (unicode_normalization_) out = detail::normalize_nfkc_utf8(out);
  if (lowercase_) out = detail::lowercase_utf8(out);
  if (ascii_folding_) out = detail::ascii_fold_utf8(out);
  return out;
}

// Compares token.text as it stands with the normalized exclusion words, so tokens should already
// be normalized: with lower-casing on, "Running" would miss the entry "running". Flags already set
// are kept.
void EnglishAnalyzer::mark_keywords(std::vector<Token>& tokens) const {
  if (!marking_) return;
  for (Token& token : tokens) {
    if (keyword_filter_->contains(token.text)) token.keyword = true;
  }
}

}  // namespace kestrune
