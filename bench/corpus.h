// Copyright kestrune authors.
//
// The benchmark corpora and the word lists drawn from them.
//
// Corpora live in ../shared/corpora next to the source tree (the root comes
// from the KESTRUNE_SOURCE_DIR compile definition); the KESTRUNE_CORPORA
// environment variable names another directory. Files are read once, on first
// use, and shared by every benchmark.

#ifndef KESTRUNE_BENCH_CORPUS_H_
#define KESTRUNE_BENCH_CORPUS_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune_bench {

inline constexpr const char* kProseFile = "en-prose-5mb.txt";
inline constexpr const char* kMultilingualFile = "multilingual-2mb.txt";
// Search queries, one a line; rewrite rule sets of 100, 10,000 and 100,000
// rules, one "match OP rewrite;" statement a line.
inline constexpr const char* kQueriesFile = "queries.txt";
inline constexpr const char* kRules100File = "rules-100.txt";
inline constexpr const char* kRules10000File = "rules-10000.txt";
inline constexpr const char* kRules100000File = "rules-100000.txt";

std::filesystem::path corpora_dir();

// Empty when `file` is readable in corpora_dir(), else one line naming the
// file and the directory searched.
std::string missing_message(const char* file);

struct Corpus {
  std::string error;  // non-empty when the file could not be read
  std::string text;
  // Non-empty lines without their line ends; views into `text`.
  std::vector<std::string_view> lines;
  std::uint64_t line_bytes = 0;  // sum of lines[i].size()
};

const Corpus& prose();
// The prose with every apostrophe between two letters written as U+2019, as
// typeset text has it: almost every line then has a non-ASCII character.
const Corpus& typeset_prose();
const Corpus& multilingual();
const Corpus& queries();
// The rule file `file` (one of the kRules*File names); the query benchmarks
// hand its whole text to the rule loader.
const Corpus& rule_file(const char* file);

struct WordList {
  std::string error;  // the corpus error, when the corpus is missing
  std::vector<std::string> words;
  std::uint64_t bytes = 0;
};

// Tokenizer output of the prose that is pure ASCII, case and possessives kept.
const WordList& ascii_words();
// Tokenizer output of the multilingual file holding at least one non-ASCII
// byte.
const WordList& non_ascii_words();
// Prose tokens made only of ASCII letters, lower-cased: what the stemmer sees
// inside the analyzer.
const WordList& stemmer_words();

// Every n-th line or word (the first, the (n+1)-th, ...), for paths whose
// per-token cost would make a full pass take many seconds. The sample of a
// corpus refers to the corpus's text, which must outlive it.
Corpus every_nth(const Corpus& corpus, std::size_t n);
WordList every_nth(const WordList& list, std::size_t n);
// The first n lines (all of them when there are fewer), for paths whose cost
// grows with something other than the input, where an even sample would buy
// nothing over a prefix.
Corpus first_lines(const Corpus& corpus, std::size_t n);

}  // namespace kestrune_bench

#endif  // KESTRUNE_BENCH_CORPUS_H_
