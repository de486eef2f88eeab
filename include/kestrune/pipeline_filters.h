// Copyright kestrune authors.
//
// The filters a Pipeline is composed of, beside StopFilter,
// PorterStemFilter and AsciiFoldingFilter (token_filters.h):
//
//   NormalizeFilter      NFKC, possessive "'s", lower-case (as chosen)
//   KeywordMarkerFilter  marks listed words as keywords (never stemmed)
//   StemFilter           Porter, Porter2 or any Snowball stemmer, with a
//                        dictionary of overrides and the original kept
//   LengthFilter         drops tokens outside a length range
//   EdgeNGramFilter      leading n-grams, for autocomplete
//
// Word sets and dictionaries compare exact bytes with the token text as the
// filters before them left it: normalize their entries the same way.
// Lengths count code points.

#ifndef KESTRUNE_PIPELINE_FILTERS_H_
#define KESTRUNE_PIPELINE_FILTERS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kestrune/pipeline.h"
#include "kestrune/token_filters.h"

namespace kestrune {

// The English analyzer's per-token normalization:
// detail::normalize_english_token_utf8 with these flags. normalize() applies
// NFKC and lower-casing (not the possessive) to a whole text.
class NormalizeFilter final : public PipelineFilter {
 public:
  explicit NormalizeFilter(bool unicode_normalization = true,
                           bool english_possessive = true,
                           bool lowercase = true)
      : nfkc_(unicode_normalization),
        possessive_(english_possessive),
        lowercase_(lowercase) {}

  bool unicode_normalization() const { return nfkc_; }
  bool english_possessive() const { return possessive_; }
  bool lowercase() const { return lowercase_; }

  bool process(TokenBuffer& token) const override;
  void normalize(std::string& text) const override;
  std::string name() const override { return "normalization"; }

 private:
  bool nfkc_;
  bool possessive_;
  bool lowercase_;
};

// Sets `keyword` on tokens whose text is in the set; never clears it.
class KeywordMarkerFilter final : public PipelineFilter {
 public:
  explicit KeywordMarkerFilter(std::unordered_set<std::string> words = {});

  const std::unordered_set<std::string>& words() const { return words_; }
  bool contains(std::string_view text) const noexcept;
  // The set as the library's fused loops read it.
  const detail::WordLookup& lookup() const noexcept { return *lookup_; }
  bool process(TokenBuffer& token) const override;
  std::string name() const override { return "keywords"; }

 private:
  std::unordered_set<std::string> words_;
  std::shared_ptr<const detail::WordLookup> lookup_;
};

struct StemFilterOptions {
  // "porter" (the classic algorithm of detail::porter_stem), "porter2"
  // (Snowball's English), "snowball:LANG" for any language of
  // StemFilter::snowball_languages(), or "none" (overrides only).
  std::string stemmer = "porter";
  // word -> stem, looked up before the stemmer runs; a word mapped to
  // itself is protected.
  std::unordered_map<std::string, std::string> overrides;
  // Also hand on the unstemmed text at increment 0 after the stem, when
  // the two differ, so that exact matches can rank first.
  bool keep_original = false;
};

// Stems the text of every non-keyword token.
class StemFilter final : public PipelineFilter {
 public:
  // Throws std::invalid_argument("unknown stemmer: NAME").
  explicit StemFilter(StemFilterOptions options = {});
  ~StemFilter() override;

  const StemFilterOptions& options() const { return options_; }
  // The languages libstemmer offers, as snowball:LANG takes them.
  static std::vector<std::string> snowball_languages();
  // The stem of one word, overrides and keyword aside.
  std::string stem(std::string_view word) const;

  bool process(TokenBuffer& token) const override;
  bool expands() const noexcept override { return options_.keep_original; }
  void expand(TokenBuffer& token, TokenEmitter& out) const override;
  std::string name() const override { return "stemming"; }

 private:
  struct Overrides;
  enum class Kind { PORTER, SNOWBALL, NONE };
  void stem_token(TokenBuffer& token) const;

  StemFilterOptions options_;
  Kind kind_ = Kind::PORTER;
  std::string language_;  // libstemmer's name, for SNOWBALL
  std::shared_ptr<const Overrides> overrides_;
};

// Keeps tokens of `min` to `max` code points and drops the others.
// Throws std::invalid_argument("length filter min must not exceed max").
class LengthFilter final : public PipelineFilter {
 public:
  LengthFilter(std::uint64_t min, std::uint64_t max);

  bool process(TokenBuffer& token) const override;
  std::string name() const override { return "length"; }

 private:
  std::uint64_t min_;
  std::uint64_t max_;
};

// Replaces each token by its leading n-grams of `min` to `max` code points
// (as many as the token has): the shortest takes the token's increment, the
// others 0; all keep its offsets and keyword mark. A token shorter than
// `min` is dropped. Throws std::invalid_argument("edge n-gram min must be
// greater than zero") and ("edge n-gram min must not exceed max").
class EdgeNGramFilter final : public PipelineFilter {
 public:
  EdgeNGramFilter(std::uint64_t min, std::uint64_t max);

  bool process(TokenBuffer& token) const override;
  bool expands() const noexcept override { return true; }
  void expand(TokenBuffer& token, TokenEmitter& out) const override;
  std::string name() const override { return "edge n-grams"; }

 private:
  std::uint64_t min_;
  std::uint64_t max_;
};

}  // namespace kestrune

#endif  // KESTRUNE_PIPELINE_FILTERS_H_
