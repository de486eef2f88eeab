// Copyright kestrune authors.

#include "kestrune/pipeline_filters.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "ascii.h"
#include "filter_tracks.h"
#include "kestrune/normalization.h"
#include "kestrune/porter_stemmer.h"
#include "normalize_in_place.h"
#include "snowball.h"
#include "stem_memo.h"
#include "unicode.h"
#include "word_lookup.h"

namespace kestrune {
namespace {

// Code points of well-formed UTF-8: the bytes that do not continue one.
std::uint64_t code_points(std::string_view text) noexcept {
  std::uint64_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The byte length of the first `count` code points of `text`.
std::size_t prefix_bytes(std::string_view text, std::uint64_t count) noexcept {
  // Stops at the first byte of the character after the prefix, so a character is never split. For
  // "né!" and count 2, 'n' and the lead byte of 'é' use up the count, its second byte is passed
  // over, and '!' ends the loop at 3. A text with fewer code points gives its full size.
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == 0) break;
      --count;
    }
  }
  return i;
}

}  // namespace

// --- NormalizeFilter -------------------------------------------------------

bool NormalizeFilter::process(TokenBuffer& token) const {
  if (token.ascii()) {
    // nfkc_ is not passed on: NFKC leaves ASCII text unchanged.
    detail::normalize_ascii_token(token, possessive_, lowercase_);
    return true;
  }
  if (!nfkc_ && !possessive_ && !lowercase_) return true;
  std::string& text = token.scratch();
  text.assign(token.text());
  // The in-place version requires well-formed UTF-8, so other bytes take the one that returns a
  // new string.
  if (detail::is_well_formed_utf8(text)) {
    detail::normalize_english_token_in_place(text, nfkc_, possessive_,
                                             lowercase_);
  } else {
    text = detail::normalize_english_token_utf8(text, nfkc_, possessive_,
                                                lowercase_);
  }
  // Also recomputes the ASCII flag: NFKC may have turned full-width letters into plain ones, and
  // later filters choose their path by it.
  token.set_text(text);
  return true;
}

// The possessive ending is left alone here, unlike in process().
void NormalizeFilter::normalize(std::string& text) const {
  if (nfkc_) text = detail::normalize_nfkc_utf8(text);
  if (lowercase_) text = detail::lowercase_utf8(text);
}

// --- KeywordMarkerFilter ---------------------------------------------------

KeywordMarkerFilter::KeywordMarkerFilter(std::unordered_set<std::string> words)
    : words_(std::move(words)),
      lookup_(std::make_shared<const detail::WordLookup>(words_)) {}

bool KeywordMarkerFilter::contains(std::string_view text) const noexcept {
  return lookup_->contains(text);
}

bool KeywordMarkerFilter::process(TokenBuffer& token) const {
  if (lookup_->contains_padded(token.data(), token.size())) {
    // Set but never cleared here, so a mark from an earlier filter stays. StemFilter leaves marked
    // tokens as they are, which means this filter has to come before it to have an effect.
    token.keyword = true;
  }
  return true;
}

// --- StemFilter ------------------------------------------------------------

struct StemFilter::Overrides {
  // The transparent hash and std::equal_to<> together let find() take a string_view without
  // building a std::string; stored keys and lookups are both hashed as string_view.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> map;
};

StemFilter::StemFilter(StemFilterOptions options)
    : options_(std::move(options)) {
  const std::string& name = options_.stemmer;
  if (name == "porter") {
    kind_ = Kind::PORTER;
  } else if (name == "none") {
    kind_ = Kind::NONE;
  } else {
    std::string language;
    if (name == "porter2") {
      language = "english";
    } else if (name.starts_with("snowball:")) {
      // The prefix is nine bytes long, so "snowball:french" gives "french"; the prefix alone gives
      // an empty language, refused below.
      language = name.substr(9);
    }
    if (language.empty() || !detail::snowball_has_language(language)) {
      throw std::invalid_argument("unknown stemmer: " + name);
    }
    kind_ = Kind::SNOWBALL;
    language_ = std::move(language);
  }
  if (!options_.overrides.empty()) {
    auto overrides = std::make_shared<Overrides>();
    for (const auto& [word, stem] : options_.overrides) {
      overrides->map.emplace(word, stem);
    }
    overrides_ = std::move(overrides);
  }
}

StemFilter::~StemFilter() = default;

std::vector<std::string> StemFilter::snowball_languages() {
  return detail::snowball_languages();
}

// Stems by algorithm alone: overrides and keyword marks are applied by stem_token(), not here.
std::string StemFilter::stem(std::string_view word) const {
  switch (kind_) {
    case Kind::PORTER:
      return detail::porter_stem(word);
    case Kind::SNOWBALL:
      return detail::snowball_stem(language_, word);
    case Kind::NONE:
      break;
  }
  return std::string(word);
}

void StemFilter::stem_token(TokenBuffer& token) const {
  // A keyword mark beats an override, and an override beats the stemmer: its replacement is taken
  // as final and not stemmed again.
  if (token.keyword) return;
  if (overrides_ != nullptr) {
    const auto it = overrides_->map.find(token.text());
    if (it != overrides_->map.end()) {
      token.set_text(it->second);
      return;
    }
  }
  switch (kind_) {
    case Kind::PORTER:
      detail::porter_stem_token(token);
      return;
    case Kind::SNOWBALL: {
      std::string& out = token.scratch();
      detail::snowball_stem_into(language_, token.text(), out);
      token.set_text(out);
      return;
    }
    case Kind::NONE:
      return;
  }
}

bool StemFilter::process(TokenBuffer& token) const {
  stem_token(token);
  return true;
}

void StemFilter::expand(TokenBuffer& token, TokenEmitter& out) const {
  // The original outlives the rest of the chain's work on the stem.
  const std::string original(token.text());
  const std::uint64_t start = token.start_offset;
  const std::uint64_t end = token.end_offset;
  const bool keyword = token.keyword;
  stem_token(token);
  const bool changed = token.text() != original;
  // The stem goes first with the token's own position increment; the original follows with 0, at
  // the same position. With Porter, "running" gives "run", then "running", while "run" does not
  // change and is pushed once.
  out.push(token);
  if (!changed) return;
  token.set_text(original);
  // The first push handed this same object to the later filters, which may have altered these
  // fields.
  token.start_offset = start;
  token.end_offset = end;
  token.keyword = keyword;
  token.position_increment = 0;
  out.push(token);
}

// --- LengthFilter ----------------------------------------------------------

LengthFilter::LengthFilter(std::uint64_t min, std::uint64_t max)
    : min_(min), max_(max) {
  if (min > max) {
    throw std::invalid_argument("length filter min must not exceed max");
  }
}

bool LengthFilter::process(TokenBuffer& token) const {
  // Length is in code points, so "né" counts 2 although it takes 3 bytes; an ASCII token has one
  // per byte and needs no scan. Both bounds are inclusive.
  const std::uint64_t n =
      token.ascii() ? token.size() : code_points(token.text());
  return n >= min_ && n <= max_;
}

// --- EdgeNGramFilter -------------------------------------------------------

EdgeNGramFilter::EdgeNGramFilter(std::uint64_t min, std::uint64_t max)
    : min_(min), max_(max) {
  // A minimum of zero would make the first gram an empty token.
  if (min == 0) {
    throw std::invalid_argument("edge n-gram min must be greater than zero");
  }
  if (min > max) {
    throw std::invalid_argument("edge n-gram min must not exceed max");
  }
}

bool EdgeNGramFilter::process(TokenBuffer& token) const {
  // One gram per token: the shortest (what expand() pushes first).
  const std::uint64_t n =
      token.ascii() ? token.size() : code_points(token.text());
  if (n < min_) return false;
  token.set_size(token.ascii() ? min_ : prefix_bytes(token.text(), min_));
  return true;
}

void EdgeNGramFilter::expand(TokenBuffer& token, TokenEmitter& out) const {
  const std::uint64_t n =
      token.ascii() ? token.size() : code_points(token.text());
  if (n < min_) return;
  // A copy, because set_text() and the later filters overwrite the buffer that the grams are cut
  // from.
  const std::string word(token.text());
  const std::uint64_t start = token.start_offset;
  const std::uint64_t end = token.end_offset;
  const bool keyword = token.keyword;
  const std::uint64_t increment = token.position_increment;
  const std::uint64_t last = n < max_ ? n : max_;
  // `last` never exceeds n, so ++k cannot wrap even with max_ at its largest value. With min_ 2
  // and max_ 4, "cat" has n = 3 and yields "ca" and "cat".
  for (std::uint64_t k = min_; k <= last; ++k) {
    token.set_text(std::string_view(word).substr(0, prefix_bytes(word, k)));
    token.start_offset = start;
    token.end_offset = end;
    token.keyword = keyword;
    // The shortest gram keeps the token's own increment; the longer ones get 0 and so share its
    // position.
    token.position_increment = k == min_ ? increment : 0;
    out.push(token);
  }
}

}  // namespace kestrune
