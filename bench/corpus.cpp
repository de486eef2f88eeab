// Copyright kestrune authors.

#include "corpus.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "kestrune/token.h"
#include "kestrune/tokenizer.h"

#ifndef KESTRUNE_SOURCE_DIR
#error "KESTRUNE_SOURCE_DIR must name the project root"
#endif

namespace kestrune_bench {
namespace {

// Word lists are sampled evenly over the whole corpus, so every language of
// the multilingual file is represented, and capped so that one pass stays
// short even for the slow ICU paths.
constexpr std::size_t kMaxWords = 20000;

// Declared ahead because load() calls it before its definition.
void split_lines(Corpus& corpus);

// Failures are reported through the error field, which the word lists and samples copy onward. The
// lines point into text, so a copied Corpus would still refer to the text of its source.
Corpus load(const char* file) {
  Corpus corpus;
  corpus.error = missing_message(file);
  if (!corpus.error.empty()) return corpus;
  const std::filesystem::path path = corpora_dir() / file;
  // Binary mode keeps the bytes as they are on disk; split_lines() deals with carriage returns.
  std::ifstream in(path, std::ios::binary);
  corpus.text.assign(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    corpus.error = "cannot read corpus file " + path.string();
    return corpus;
  }
  split_lines(corpus);
  // A file holding nothing but blank lines also ends up here, since those are dropped.
  if (corpus.lines.empty()) {
    corpus.error = "corpus file " + path.string() + " is empty";
  }
  return corpus;
}

// Expects the text to be final, since later changes could invalidate the views. For "a\r\n\nb" it
// stores "a" and "b" and sets line_bytes to 2.
void split_lines(Corpus& corpus) {
  std::string_view rest = corpus.text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack a line feed. Without this case npos + 1 would wrap to 0 and the loop
    // would never end.
    rest = end == std::string_view::npos ? std::string_view()
                                         : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    corpus.lines.push_back(line);
    corpus.line_bytes += line.size();
  }
}

bool has_non_ascii(std::string_view s) {
  for (const char c : s) {
    // Where char is signed, a byte such as 0xC3 is negative and would fail the comparison without
    // the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

bool all_ascii_letters(std::string_view s) {
  for (const char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return !s.empty();
}

// The filter sees the token as the tokenizer produced it; only kept tokens are moved into the
// transform.
template <typename Keep, typename Transform>
WordList sample_words(const Corpus& corpus, Keep keep, Transform transform) {
  WordList list;
  list.error = corpus.error;
  if (!list.error.empty()) return list;
  const kestrune::StandardTokenizer tokenizer;
  std::vector<std::string> all;
  for (const std::string_view line : corpus.lines) {
    for (kestrune::Token& token : tokenizer.tokenize(line)) {
      if (keep(token.text)) all.push_back(transform(std::move(token.text)));
    }
  }
  // With 100,000 words the step is 5. Division rounds down, so 50,000 words give step 2, which
  // alone would pick 25,000; the loop condition enforces the cap.
  const std::size_t step = all.size() > kMaxWords ? all.size() / kMaxWords : 1;
  for (std::size_t i = 0; i < all.size() && list.words.size() < kMaxWords;
       i += step) {
    // The size must be read before the word is moved out on the next line.
    list.bytes += all[i].size();
    list.words.push_back(std::move(all[i]));
  }
  return list;
}

std::string identity(std::string s) { return s; }

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

std::filesystem::path corpora_dir() {
  // An empty variable counts as unset.
  if (const char* env = std::getenv("KESTRUNE_CORPORA"); env && *env) {
    return std::filesystem::path(env);
  }
  // Resolves ".." textually, without touching the disk: a root of /src/kestrune gives
  // /src/shared/corpora.
  return (std::filesystem::path(KESTRUNE_SOURCE_DIR) / ".." / "shared" /
          "corpora")
      .lexically_normal();
}

std::string missing_message(const char* file) {
  const std::filesystem::path dir = corpora_dir();
  std::error_code ec;
  // The error_code overload does not throw, so a failed lookup is reported as not found, as is a
  // directory of that name.
  if (std::filesystem::is_regular_file(dir / file, ec)) return {};
  return std::string("corpus file ") + file + " not found in " + dir.string() +
         " (set KESTRUNE_CORPORA to the directory holding it)";
}

const Corpus& prose() {
  static const Corpus corpus = load(kProseFile);
  return corpus;
}

const Corpus& multilingual() {
  static const Corpus corpus = load(kMultilingualFile);
  return corpus;
}

const Corpus& typeset_prose() {
  static const Corpus corpus = [] {
    Corpus out;
    const Corpus& source = prose();
    out.error = source.error;
    const std::string& in = source.text;
    // Each replacement grows the text by two bytes, so the spare 2% covers one per 100 bytes;
    // beyond that the string just reallocates.
    out.text.reserve(in.size() + in.size() / 50);
    for (std::size_t i = 0; i < in.size(); ++i) {
      const auto letter = [&in](std::size_t k) {
        // Setting bit 0x20 folds case, and unsigned wrap-around rejects anything below 'a'. 'Q'
        // becomes 'q' and gives 16, a letter; '5' wraps to a huge value.
        return ((static_cast<unsigned>(in[k]) | 0x20u) - 'a') < 26u;
      };
      // The bounds tests come first so that letter() never reads outside the text. "fox's" is
      // changed, while the apostrophe in "dogs' tails" stays.
      if (in[i] == '\'' && i > 0 && i + 1 < in.size() && letter(i - 1) &&
          letter(i + 1)) {
        out.text.append("\xE2\x80\x99");
      } else {
        out.text.push_back(in[i]);
      }
    }
    // Runs only once the text is complete, because appending may move the buffer the views point
    // to.
    split_lines(out);
    return out;
  }();
  return corpus;
}

const Corpus& queries() {
  static const Corpus corpus = load(kQueriesFile);
  return corpus;
}

const Corpus& rule_file(const char* file) {
  // One static per file, so that a run reads only the rule sets it uses.
  const std::string_view name(file);
  // Comparing as string_view matches the characters, not the pointers.
  if (name == kRules100File) {
    static const Corpus corpus = load(kRules100File);
    return corpus;
  }
  if (name == kRules10000File) {
    static const Corpus corpus = load(kRules10000File);
    return corpus;
  }
  // Any name other than the two above gets the 100,000-rule file.
  static const Corpus corpus = load(kRules100000File);
  return corpus;
}

const WordList& ascii_words() {
  static const WordList list = sample_words(
      prose(), [](std::string_view w) { return !has_non_ascii(w); }, identity);
  return list;
}

const WordList& non_ascii_words() {
  static const WordList list =
      sample_words(multilingual(), has_non_ascii, identity);
  return list;
}

// Tokens with digits or apostrophes, such as "fox's", are dropped whole rather than trimmed.
const WordList& stemmer_words() {
  static const WordList list =
      sample_words(prose(), all_ascii_letters, ascii_lower);
  return list;
}

// n must be at least 1, since a step of 0 would never advance. The sample's own text stays empty.
Corpus every_nth(const Corpus& corpus, std::size_t n) {
  Corpus sample;
  sample.error = corpus.error;
  for (std::size_t i = 0; i < corpus.lines.size(); i += n) {
    sample.lines.push_back(corpus.lines[i]);
    sample.line_bytes += corpus.lines[i].size();
  }
  return sample;
}

// Words are copied, so unlike a corpus sample this one does not depend on its source.
WordList every_nth(const WordList& list, std::size_t n) {
  WordList sample;
  sample.error = list.error;
  for (std::size_t i = 0; i < list.words.size(); i += n) {
    sample.words.push_back(list.words[i]);
    sample.bytes += list.words[i].size();
  }
  return sample;
}

Corpus first_lines(const Corpus& corpus, std::size_t n) {
  Corpus sample;
  sample.error = corpus.error;
  for (std::size_t i = 0; i < corpus.lines.size() && i < n; ++i) {
    sample.lines.push_back(corpus.lines[i]);
    sample.line_bytes += corpus.lines[i].size();
  }
  return sample;
}

}  // namespace kestrune_bench
