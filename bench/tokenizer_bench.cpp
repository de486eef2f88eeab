// Copyright kestrune authors.
//
// StandardTokenizer::tokenize alone: ICU word breaking plus UTF-8 <-> UTF-16
// conversion and token construction.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "harness.h"
#include "kestrune/token.h"
#include "kestrune/tokenizer.h"
#include "standard_tokenizer.h"
#include "word_rule_table.h"
#include "workloads.h"

namespace kestrune_bench {
namespace {

std::uint64_t tokenize_count(std::string_view text) {
  static const kestrune::StandardTokenizer tokenizer;
  std::vector<kestrune::Token> tokens = tokenizer.tokenize(text);
  benchmark::DoNotOptimize(tokens.data());
  return tokens.size();
}

// ICU's word rules run by the library's table over UTF-8, counting what the
// floors count: the segments ICU classes as words.
std::uint64_t rule_table_word_count(std::string_view text) {
  static const kestrune::detail::WordRuleTable* table =
      kestrune::detail::WordRuleTable::linked();
  if (table == nullptr) throw std::runtime_error("no rule table");
  std::uint64_t words = 0;
  const std::int64_t length = table->segments(
      text.data(), text.size(),
      [&words](std::size_t, std::size_t, std::int64_t, std::int64_t,
               std::int32_t status) { words += status >= 100 ? 1 : 0; });
  if (length < 0) throw std::runtime_error("text the table does not cover");
  return words;
}

// The tokenizer's tokens handed to a callback that only counts them: what
// the analyzer's own steps start from.
std::uint64_t word_token_count(std::string_view text) {
  static const auto& profile = kestrune::detail::linked_ascii_profile();
  static kestrune::detail::WordTokenScratch scratch;
  std::uint64_t tokens = 0;
  kestrune::detail::for_each_word_token(
      text, kestrune::StandardTokenizer::kDefaultMaxTokenLength,
      profile ? &*profile : nullptr, scratch,
      [&tokens](std::string_view word, std::uint64_t, std::uint64_t) {
        benchmark::DoNotOptimize(word.data());
        ++tokens;
      });
  return tokens;
}

}  // namespace

void register_tokenizer_benchmarks() {
  add_benchmark("word_rule_table/prose", "words", [] {
    return over_lines(prose(), rule_table_word_count);
  })->Unit(benchmark::kMillisecond);
  add_benchmark("word_rule_table/mixed_script", "words", [] {
    return over_lines(multilingual(), rule_table_word_count);
  })->Unit(benchmark::kMillisecond);
  add_benchmark("word_tokens/prose", "tokens", [] {
    return over_lines(prose(), word_token_count);
  })->Unit(benchmark::kMillisecond);
  add_benchmark("word_tokens/mixed_script", "tokens", [] {
    return over_lines(multilingual(), word_token_count);
  })->Unit(benchmark::kMillisecond);
  add_benchmark("tokenize/sentence", "tokens", [] {
    // Built in, so it runs without the corpora: the cost of one short call.
    static constexpr std::string_view kSentence =
        "The quick brown fox's jumps over the lazy dogs at 12:30, "
        "caf\u00e9 au lait!";
    Workload workload;
    workload.bytes = kSentence.size();
    workload.pass = [] { return tokenize_count(kSentence); };
    return workload;
  });
  add_benchmark("tokenize/prose", "tokens", [] {
    return over_lines(prose(), tokenize_count);
  })->Unit(benchmark::kMillisecond);
  add_benchmark("tokenize/mixed_script", "tokens", [] {
    return over_lines(multilingual(), tokenize_count);
  })->Unit(benchmark::kMillisecond);
}

}  // namespace kestrune_bench
