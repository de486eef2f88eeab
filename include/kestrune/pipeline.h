// Copyright kestrune authors.
//
// Pipeline: an analyzer composed of the standard tokenizer and an ordered
// chain of per-token filters, streaming each token through the chain into a
// TokenSink.
//
//   std::vector<std::shared_ptr<const kestrune::PipelineFilter>> filters{
//       std::make_shared<kestrune::NormalizeFilter>(),
//       std::make_shared<kestrune::StopFilter>(
//           kestrune::EnglishAnalyzer::default_stop_words()),
//       std::make_shared<kestrune::StemFilter>(kestrune::StemFilterOptions{})};
//   kestrune::Pipeline pipeline({}, std::move(filters));
//   pipeline.analyze_terms("The quick brown fox's jumps");
//   // {"quick", "brown", "fox", "jump"}, as EnglishAnalyzer gives
//
// Each token travels alone, in a TokenBuffer, through the filters in order;
// a filter rewrites it, marks it, drops it, or (an expanding filter) hands
// several tokens on to the rest of the chain. A dropped token's increment
// carries to the next token that reaches the sink, so positions keep the
// gaps. Filters are immutable and shared: one pipeline, and one filter
// object in several pipelines, may serve many threads at once.

#ifndef KESTRUNE_PIPELINE_H_
#define KESTRUNE_PIPELINE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/analyzer.h"
#include "kestrune/token.h"

namespace kestrune {

namespace detail {
class StemMemo;
struct EnglishSteps;
}  // namespace detail

// What a token is: a word of the standard tokenizer, or a token of one of
// the classes the tokenizer can keep whole (PipelineTokenizerOptions).
enum class TokenClass : std::uint8_t { WORD, URL, EMAIL, MENTION, HASHTAG, EMOJI };

// One token on its way through the filters. The text is kept zero-padded:
// the bytes from size() up to the next multiple of 8, and kPadding more,
// are zero, so filters may read whole 64-bit words of it. ascii() is true
// when no byte of the text is 0x80 or above; the setters keep it current.
class TokenBuffer {
 public:
  static constexpr std::size_t kPadding = 16;

  TokenBuffer();
  TokenBuffer(const TokenBuffer&) = delete;
  TokenBuffer& operator=(const TokenBuffer&) = delete;
  ~TokenBuffer();

  std::string_view text() const noexcept { return {data_, size_}; }
  const char* data() const noexcept { return data_; }
  // Writable: after writing the text in place, call set_size() (ASCII stays
  // ASCII) or set_text().
  char* data() noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool ascii() const noexcept { return ascii_; }
  // True when the text is ASCII without upper-case letters because the
  // tokenizer lower-cased it while loading it (see Pipeline); set_text()
  // clears it.
  bool ascii_lowered() const noexcept { return ascii_lowered_; }

  // Replaces the text (`text` may be a view of this buffer's own text).
  void set_text(std::string_view text);
  // Keeps the first `size` bytes (size <= size()) and zeros the rest; the
  // ASCII mark stays as it is.
  void set_size(std::size_t size) noexcept {
    size_ = size;
    // Stores only, no read of what was there: a read would wait for the
    // stores that just wrote the text.
    std::memset(data_ + size, 0, kPadding + 8);
  }
  // A string that filters may use for work off the ASCII track (kept from
  // token to token, so it allocates only when it grows).
  std::string& scratch() noexcept { return scratch_; }

  std::uint64_t start_offset = 0;  // UTF-16 code units into the text
  std::uint64_t end_offset = 0;
  // 1 from the tokenizer; 0 for the further tokens of an expanding filter.
  std::uint64_t position_increment = 1;
  bool keyword = false;
  // Filters that reshape words (the possessive step, stemmers, the length
  // and edge n-gram filters) leave class tokens as they are.
  TokenClass token_class = TokenClass::WORD;

  // Internal: the calling thread's stem memo, fetched once per buffer.
  detail::StemMemo& stem_memo() {
    if (memo_ == nullptr) fetch_stem_memo();
    return *memo_;
  }
  // Internal: loads a tokenizer token whose bytes lie in [lo, hi), ASCII
  // letters lower-cased if `lowercase` and the token is ASCII (defined
  // where the tokenizer is).
  inline void load(std::string_view word, const char* lo, const char* hi,
                   bool lowercase);

 private:
  // Room for `size` bytes and their padding; the text is not kept.
  void reserve(std::size_t size) {
    if (size + kPadding + 8 <= sizeof inline_) {
      data_ = inline_;
    } else {
      reserve_heap(size);
    }
  }
  void reserve_heap(std::size_t size);
  void fetch_stem_memo();

  char* data_;
  std::size_t size_ = 0;
  bool ascii_ = true;
  bool ascii_lowered_ = false;
  static constexpr std::size_t kInline = 72;
  alignas(8) char inline_[kInline + kPadding];
  std::string heap_;
  std::string scratch_;
  detail::StemMemo* memo_ = nullptr;
};

// Hands tokens on to the filters after an expanding one (see
// PipelineFilter::expand).
class TokenEmitter {
 public:
  virtual void push(TokenBuffer& token) = 0;

 protected:
  ~TokenEmitter() = default;
};

// One step of a Pipeline. Immutable after construction.
class PipelineFilter {
 public:
  virtual ~PipelineFilter() = default;

  // Rewrites or marks `token`; false drops it.
  virtual bool process(TokenBuffer& token) const = 0;

  // Filters that turn one token into several (or none) return true from
  // expands() and implement expand(): each push() runs the rest of the
  // chain on the buffer as it is at that moment. A token expanded into
  // nothing is dropped. process() is not called for them.
  virtual bool expands() const noexcept { return false; }
  virtual void expand(TokenBuffer& token, TokenEmitter& out) const;

  // What the filter does to a whole text for Analyzer::normalize (case and
  // character mapping only); the default leaves it alone.
  virtual void normalize(std::string& text) const;

  // A short name for explanations ("stop words", "stemming").
  virtual std::string name() const = 0;

 protected:
  PipelineFilter() = default;
  PipelineFilter(const PipelineFilter&) = default;
  PipelineFilter& operator=(const PipelineFilter&) = default;
};

// Watches a pipeline at work (Pipeline::analyze_observed): after the
// tokenizer (stage 0) and after filter i (stage i + 1), every token that
// passed, with its own increment (the gaps of dropped tokens are reported
// through dropped()).
class PipelineObserver {
 public:
  virtual void passed(std::size_t stage, const TokenBuffer& token) = 0;
  // `token` was dropped by filter stage - 1 (or expanded into nothing).
  virtual void dropped(std::size_t stage, const TokenBuffer& token) = 0;

 protected:
  ~PipelineObserver() = default;
};

// Classes of tokens the tokenizer keeps whole, each one token with its
// exact offsets, found by the library's own scanner (the same on every ICU
// release): URLs ("https://...", "www.example.com/..."), e-mail addresses,
// @mentions, #hashtags and emoji (pictographs with their variation
// selectors, skin tones and joins, flags, keycaps). The text between them
// goes to the standard tokenizer. With any class on, an "@" outside a class
// token separates words on every ICU release.
struct TokenClasses {
  bool url = false;
  bool email = false;
  bool mention = false;
  bool hashtag = false;
  bool emoji = false;

  bool any() const noexcept { return url || email || mention || hashtag || emoji; }
  friend bool operator==(const TokenClasses&, const TokenClasses&) = default;
};

struct PipelineTokenizerOptions {
  // UTF-16 code units; longer words are cut into pieces of this length, and
  // a longer class token is none (its text is cut into words).
  std::uint64_t max_token_length = 255;
  TokenClasses token_classes;
};

class Pipeline : public Analyzer {
 public:
  using Filters = std::vector<std::shared_ptr<const PipelineFilter>>;

  // Throws std::invalid_argument("standard tokenizer max token length must
  // be greater than zero") and ("pipeline filter must not be null").
  Pipeline(PipelineTokenizerOptions tokenizer, Filters filters);
  ~Pipeline() override;

  const PipelineTokenizerOptions& tokenizer_options() const {
    return tokenizer_;
  }
  const Filters& filters() const { return filters_; }

  // analyze(), reporting every token at every stage to `observer`.
  std::vector<Token> analyze_observed(std::string_view text,
                                      PipelineObserver& observer) const;

  std::string apply_char_filters(std::string_view text) const final;
  std::vector<Token> create_tokens(std::string_view text) const final;
  // Runs the filters token by token over the list (increments as given).
  void apply_token_filters(std::vector<Token>& tokens) const final;
  // Every filter's normalize(), in order.
  std::string normalize_text(std::string_view text) const final;

 protected:
  bool stream_analysis(std::string_view text, TokenSink& sink) const final;

 private:
  PipelineTokenizerOptions tokenizer_;
  Filters filters_;
  std::vector<char> expands_;  // filters_[i]->expands()
  // The first filter lower-cases ASCII: the tokenizer does it in its copy.
  bool lowercase_on_load_ = false;
  // Set when the filters are the English steps in their order, which then
  // run fused (the same results, faster).
  std::shared_ptr<const detail::EnglishSteps> english_;
};

}  // namespace kestrune

#endif  // KESTRUNE_PIPELINE_H_
