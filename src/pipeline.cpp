// Copyright kestrune authors.

#include "kestrune/pipeline.h"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

#include "ascii.h"
#include "english_stream.h"
#include "kestrune/pipeline_filters.h"
#include "kestrune/tokenizer.h"
#include "stem_memo.h"
#include "token_stream.h"
#include "unicode.h"

namespace kestrune {

// --- TokenBuffer -----------------------------------------------------------

TokenBuffer::TokenBuffer() : data_(inline_) {
  std::memset(inline_, 0, sizeof inline_);
}

TokenBuffer::~TokenBuffer() = default;

void TokenBuffer::fetch_stem_memo() {
  memo_ = &detail::StemMemo::for_this_thread();
}

// Makes room for `size` bytes plus a tail of kPadding + 8 spare ones. Text held so far in inline_
// is not carried over to the heap, so a caller must write the whole text afterwards, as set_text()
// does.
void TokenBuffer::reserve_heap(std::size_t size) {
  const std::size_t room = size + kPadding + 8;
  if (heap_.size() < room) heap_.resize(room);
  data_ = heap_.data();
}

void TokenBuffer::set_text(std::string_view text) {
  const std::size_t n = text.size();
  const std::size_t room = data_ == inline_ ? sizeof inline_ : heap_.size();
  // std::less_equal and std::less order unrelated pointers consistently, which the built-in
  // operators do not promise, and `text` may well lie outside this buffer.
  if (std::less_equal<>{}(data_, text.data()) &&
      std::less<>{}(text.data(), data_ + room)) {
    // A view of this buffer, which reserve() may move.
    scratch_.assign(text);
    text = scratch_;
  }
  reserve(n);
  std::memmove(data_, text.data(), n);
  set_size(n);
  // `text` lies outside data_ by now in either case. The flags must follow the new bytes: a stale
  // ascii_ would make a later filter count bytes as characters. Offsets, keyword and position
  // increment are not set here.
  ascii_ = detail::is_ascii(text);
  ascii_lowered_ = false;
}

// --- PipelineFilter --------------------------------------------------------

void PipelineFilter::expand(TokenBuffer& token, TokenEmitter& out) const {
  // For a filter that yields at most one token: process() edits it in place, and a false result
  // pushes nothing, which ChainRun::run() takes as a drop.
  if (process(token)) out.push(token);
}

void PipelineFilter::normalize(std::string&) const {}

// --- Pipeline --------------------------------------------------------------

namespace {

// Runs filters [next, end) on a token and ends it at `out`; reports to the
// observer when there is one.
class ChainRun final : public TokenEmitter {
 public:
  ChainRun(const Pipeline::Filters& filters, const std::vector<char>& expands,
           std::size_t next, detail::StreamOut& out,
           PipelineObserver* observer)
      : filters_(filters),
        expands_(expands),
        next_(next),
        out_(out),
        observer_(observer) {}

  void push(TokenBuffer& token) override {
    // Set even if a later filter then drops the token: that drop is reported further down the
    // chain, and run() must not report it again for the expanding stage.
    pushed_ = true;
    run(token);
  }

  void run(TokenBuffer& token) {
    const std::size_t n = filters_.size();
    for (std::size_t i = next_; i < n; ++i) {
      const PipelineFilter& filter = *filters_[i];
      if (expands_[i]) {
        // The filters after i run inside expand(), once per pushed token, on a nested chain that
        // emits or drops the token before push() returns. `rest` is new for each token, so its
        // pushed_ starts false.
        ChainRun rest(filters_, expands_, i + 1, out_, observer_);
        filter.expand(token, rest);
        if (!rest.pushed_) drop(i + 1, token);
        return;
      }
      // Stages count from 1 for filters_[0], because stage 0 is the tokenizer in
      // analyze_observed().
      if (!filter.process(token)) return drop(i + 1, token);
      if (observer_ != nullptr) observer_->passed(i + 1, token);
    }
    out_.emit(token);
  }

 private:
  void drop(std::size_t stage, const TokenBuffer& token) {
    if (observer_ != nullptr) observer_->dropped(stage, token);
    out_.drop(token);
  }

  const Pipeline::Filters& filters_;
  const std::vector<char>& expands_;
  std::size_t next_;
  detail::StreamOut& out_;
  PipelineObserver* observer_;
  bool pushed_ = false;
};

// The stage after an expanding filter reports each pushed token as passed
// before the rest of the chain runs.
class ObservedPush final : public TokenEmitter {
 public:
  ObservedPush(std::size_t stage, TokenEmitter& rest, PipelineObserver& obs)
      : stage_(stage), rest_(rest), observer_(obs) {}
  void push(TokenBuffer& token) override {
    // Reported first because the later filters edit the same buffer, after which it may no longer
    // hold the text that was pushed.
    observer_.passed(stage_, token);
    rest_.push(token);
  }

 private:
  std::size_t stage_;
  TokenEmitter& rest_;
  PipelineObserver& observer_;
};

// An expanding filter seen by an observer: its pushes are reported as
// passing its stage.
class ObservedExpansion final : public PipelineFilter {
 public:
  ObservedExpansion(const PipelineFilter& filter, std::size_t stage,
                    PipelineObserver& observer)
      : filter_(filter), stage_(stage), observer_(observer) {}
  bool process(TokenBuffer& token) const override {
    return filter_.process(token);
  }
  bool expands() const noexcept override { return true; }
  void expand(TokenBuffer& token, TokenEmitter& out) const override {
    // `out` is the nested ChainRun, so a push still reaches it through `observed` and sets its
    // pushed_.
    ObservedPush observed(stage_, out, observer_);
    filter_.expand(token, observed);
  }
  std::string name() const override { return filter_.name(); }

 private:
  const PipelineFilter& filter_;
  std::size_t stage_;
  PipelineObserver& observer_;
};

// The filters as English steps, or null when they are not those steps in
// their order (each at most once).
std::shared_ptr<const detail::EnglishSteps> english_steps(
    const Pipeline::Filters& filters) {
  auto steps = std::make_shared<detail::EnglishSteps>();
  int next = 0;  // the first step still allowed
  for (const auto& f : filters) {
    const PipelineFilter* p = f.get();
    int step;
    if (const auto* n = dynamic_cast<const NormalizeFilter*>(p)) {
      step = 0;
      steps->normalize = n;
    } else if (const auto* s = dynamic_cast<const StopFilter*>(p)) {
      step = 1;
      steps->stop = s;
    } else if (const auto* k = dynamic_cast<const KeywordMarkerFilter*>(p)) {
      step = 2;
      steps->keywords = k;
    } else if (dynamic_cast<const PorterStemFilter*>(p) != nullptr) {
      step = 3;
      steps->porter_stem = true;
    } else if (const auto* st = dynamic_cast<const StemFilter*>(p);
               st != nullptr && st->options().stemmer == "porter" &&
               st->options().overrides.empty() &&
               !st->options().keep_original) {
      step = 3;
      steps->porter_stem = true;
    } else if (dynamic_cast<const AsciiFoldingFilter*>(p) != nullptr) {
      step = 4;
      steps->ascii_folding = true;
    } else {
      return nullptr;
    }
    // Refuses a step that is repeated or out of order. Normalize, stop, Porter are steps 0, 1, 3
    // and move `next` to 1, 2, 4, which passes; stop before normalize meets step 0 when `next` is
    // 2 and returns null. An empty filter list passes with no step set.
    if (step < next) return nullptr;
    next = step + 1;
  }
  return steps;
}

}  // namespace

Pipeline::Pipeline(PipelineTokenizerOptions tokenizer, Filters filters)
    : tokenizer_(tokenizer), filters_(std::move(filters)) {
  StandardTokenizer(tokenizer_.max_token_length);  // validates
  for (const auto& filter : filters_) {
    if (filter == nullptr) {
      throw std::invalid_argument("pipeline filter must not be null");
    }
    expands_.push_back(filter->expands());
  }
  if (!filters_.empty()) {
    const auto* first = dynamic_cast<const NormalizeFilter*>(filters_[0].get());
    // Letters may be lowered while the token is loaded just when the first filter would do so
    // anyway; any other filter in front would otherwise see text already lowered.
    lowercase_on_load_ = first != nullptr && first->lowercase();
  }
  english_ = english_steps(filters_);
}

Pipeline::~Pipeline() = default;

bool Pipeline::stream_analysis(std::string_view text, TokenSink& sink) const {
  // Filter lists that english_steps() recognized take one combined pass; others go through
  // ChainRun token by token, reusing one buffer.
  if (english_ != nullptr) {
    detail::stream_english(text, tokenizer_.max_token_length, *english_, sink);
    return true;
  }
  TokenBuffer buffer;
  detail::StreamOut out(sink);
  ChainRun chain(filters_, expands_, 0, out, nullptr);
  detail::stream_word_tokens(text, tokenizer_.max_token_length,
                             lowercase_on_load_, buffer,
                             [&](TokenBuffer& token) { chain.run(token); });
  return true;
}

std::vector<Token> Pipeline::analyze_observed(
    std::string_view text, PipelineObserver& observer) const {
  detail::check_text_length(text);
  // Expanding filters are wrapped so that what they push is reported.
  Filters observed = filters_;
  for (std::size_t i = 0; i < observed.size(); ++i) {
    if (!observed[i]->expands()) continue;
    // The wrapper refers to the filter owned by filters_, which outlives this call. It also
    // answers true to expands(), so expands_ still fits the wrapped list.
    observed[i] = std::make_shared<ObservedExpansion>(*filters_[i], i + 1,
                                                      observer);
  }
  detail::TokenListSink collector;
  TokenBuffer buffer;
  detail::StreamOut out(collector);
  // The English pass is not used here, since the observer has to hear of the separate stages.
  ChainRun chain(observed, expands_, 0, out, &observer);
  // The tokenizer stage shows the tokens as the tokenizer makes them.
  detail::stream_word_tokens(text, tokenizer_.max_token_length, false, buffer,
                             [&](TokenBuffer& token) {
                               observer.passed(0, token);
                               chain.run(token);
                             });
  // A member of a local is not moved implicitly on return, so without std::move the list would be
  // copied.
  return std::move(collector.tokens);
}

std::string Pipeline::apply_char_filters(std::string_view text) const {
  return Analyzer::apply_char_filters(text);
}

std::vector<Token> Pipeline::create_tokens(std::string_view text) const {
  return StandardTokenizer(tokenizer_.max_token_length).tokenize(text);
}

void Pipeline::apply_token_filters(std::vector<Token>& tokens) const {
  std::vector<Token> filtered = detail::stream_token_list(
      tokens, [this](TokenBuffer& token, detail::StreamOut& out) {
        ChainRun(filters_, expands_, 0, out, nullptr).run(token);
      });
  tokens.swap(filtered);
}

std::string Pipeline::normalize_text(std::string_view text) const {
  std::string out(text);
  // Runs in filter order on the whole text rather than per token; filters that do not override
  // normalize() leave it as it is.
  for (const auto& filter : filters_) filter->normalize(out);
  return out;
}

}  // namespace kestrune
