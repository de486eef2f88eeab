// Copyright kestrune authors.
//
// The rule loader and the validator. The loader throws nothing but
// invalid_argument on text (and runtime_error for files it cannot open or
// read), gives rules with non-empty trimmed sides, and reads a file the way
// it parses the same text; includes resolve between two files in a private
// directory. The forms with sources give the same rules or the same failure,
// with places that lie inside the text, in statement order. The validator
// reports every rule once, in order, with its analysed terms, and issues that
// name existing rules.
//
// Input: one byte of options, the first file, a line "%%", the second file.
// Rules that the loader refuses are validated as raw "match|rewrite" lines.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/query/rewrite_loader.h"
#include "kestrune/query/rewrite_validator.h"
#include "kestrune/query/types.h"
#include "query_fuzz_util.h"

using kestrune::fuzz::bit;
using kestrune::fuzz::Input;
namespace q = kestrune::query;

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

void check_rules(const std::vector<q::RewriteDefinition>& rules) {
  for (const q::RewriteDefinition& rule : rules) {
    KESTRUNE_FUZZ_CHECK(!rule.match.empty() && !rule.rewrite.empty());
    KESTRUNE_FUZZ_CHECK(!is_space(rule.match.front()) &&
                        !is_space(rule.match.back()));
    KESTRUNE_FUZZ_CHECK(!is_space(rule.rewrite.front()) &&
                        !is_space(rule.rewrite.back()));
    KESTRUNE_FUZZ_CHECK(static_cast<int>(rule.kind) >= 0 &&
                        static_cast<int>(rule.kind) <= 2);
  }
}

const std::filesystem::path& directory() {
  static const std::filesystem::path dir = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrune-fuzz-XXXXXX")
            .string();
    KESTRUNE_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    return std::filesystem::path(pattern);
  }();
  return dir;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What one load gave: rules, or the kind and message of its failure.
struct Outcome {
  enum Kind { kRules, kStatementError, kFileError };
  Kind kind = kRules;
  std::vector<q::RewriteDefinition> rules;
  std::string message;
  std::vector<q::RewriteSource> sources;  // of the rules, or of the failure
};

template <typename Load>
Outcome plain_outcome(Load&& load) {
  Outcome out;
  try {
    out.rules = load();
  } catch (const std::invalid_argument& e) {
    out.kind = Outcome::kStatementError;
    out.message = e.what();
  } catch (const std::runtime_error& e) {
    out.kind = Outcome::kFileError;
    out.message = e.what();
  }
  return out;
}

// The *_with_sources forms fail only with their own two error types.
template <typename Load>
Outcome sourced_outcome(Load&& load) {
  Outcome out;
  try {
    q::SourcedRewrites sourced = load();
    out.rules = std::move(sourced.rewrites);
    out.sources = std::move(sourced.sources);
    KESTRUNE_FUZZ_CHECK(out.sources.size() == out.rules.size());
  } catch (const q::RewriteStatementError& e) {
    out.kind = Outcome::kStatementError;
    out.message = e.what();
    out.sources = {e.source()};
  } catch (const q::RewriteFileError& e) {
    out.kind = Outcome::kFileError;
    out.message = e.what();
    out.sources = {e.source()};
  }
  return out;
}

void check_same(const Outcome& plain, const Outcome& sourced) {
  KESTRUNE_FUZZ_CHECK(plain.kind == sourced.kind);
  KESTRUNE_FUZZ_CHECK(plain.message == sourced.message);
  KESTRUNE_FUZZ_CHECK(plain.rules == sourced.rules);
  if (plain.kind == Outcome::kRules) check_rules(plain.rules);
}

// Places inside `text`: a line that exists, a column no further than the
// line's bytes allow (characters are at most as many as bytes).
void check_places_in(std::string_view text, const Outcome& sourced) {
  std::vector<std::size_t> line_lengths;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != text.npos;
       start = end + 1) {
    line_lengths.push_back(end - start);
  }
  line_lengths.push_back(text.size() - start);
  for (std::size_t i = 0; i < sourced.sources.size(); ++i) {
    const q::RewriteSource& place = sourced.sources[i];
    KESTRUNE_FUZZ_CHECK(place.line >= 1 && place.line <= line_lengths.size());
    KESTRUNE_FUZZ_CHECK(place.column >= 1 &&
                        place.column <= line_lengths[place.line - 1] + 1);
    if (i > 0) {
      const q::RewriteSource& before = sourced.sources[i - 1];
      KESTRUNE_FUZZ_CHECK(
          before.line < place.line ||
          (before.line == place.line && before.column < place.column));
    }
  }
}

// Loads `first` from a file beside `second`. Only texts without '/' are
// loaded, so that every include names one of the two files, the directory
// itself, a missing file or a path with a NUL byte, all inside the
// private directory.
void check_load_file(std::string_view first, std::string_view second) {
  for (const std::string_view text : {first, second}) {
    if (text.find('/') != std::string_view::npos) return;
  }
  const std::filesystem::path main_path = directory() / "main.rules";
  const std::filesystem::path other_path = directory() / "other.rules";
  write_file(main_path, first);
  write_file(other_path, second);
  const q::RewriteLoader loader;
  const Outcome plain =
      plain_outcome([&] { return loader.load_file(main_path); });
  const Outcome sourced =
      sourced_outcome([&] { return loader.load_file_with_sources(main_path); });
  check_same(plain, sourced);
  if (plain.kind == Outcome::kRules) {
    for (const q::RewriteSource& place : sourced.sources) {
      KESTRUNE_FUZZ_CHECK(place.file == main_path.string() ||
                          place.file == other_path.string());
      KESTRUNE_FUZZ_CHECK(place.line >= 1 && place.column >= 1);
    }
  }
  if (first.find("include") == std::string_view::npos) {
    const Outcome parsed = plain_outcome([&] { return loader.parse(first); });
    KESTRUNE_FUZZ_CHECK(plain.kind == parsed.kind);
    KESTRUNE_FUZZ_CHECK(plain.rules == parsed.rules);
    if (plain.kind == Outcome::kRules) {
      std::vector<q::RewriteSource> in_text = sourced.sources;
      for (q::RewriteSource& place : in_text) place.file = "main";
      KESTRUNE_FUZZ_CHECK(loader.parse_with_sources(first, "main").sources ==
                          in_text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input input(data, size);
  const std::uint8_t flags = input.take_byte();
  const std::string_view first = input.take_until("\n%%\n");
  const std::string_view second = input.rest();

  const q::RewriteLoader loader;
  const Outcome parsed = plain_outcome([&] { return loader.parse(first); });
  const Outcome sourced =
      sourced_outcome([&] { return loader.parse_with_sources(first, "text"); });
  check_same(parsed, sourced);
  KESTRUNE_FUZZ_CHECK(parsed.kind != Outcome::kFileError);
  for (const q::RewriteSource& place : sourced.sources) {
    KESTRUNE_FUZZ_CHECK(place.file == "text");
  }
  check_places_in(first, sourced);
  check_load_file(first, second);
  const std::vector<q::RewriteDefinition> rules =
      parsed.kind == Outcome::kRules ? parsed.rules
                                     : kestrune::fuzz::raw_rules(first);

  kestrune::EnglishAnalyzerOptions analyzer_options;
  analyzer_options.stemming = bit(flags, 0);
  analyzer_options.stop_filter = bit(flags, 1);
  const kestrune::EnglishAnalyzer analyzer(analyzer_options);
  const q::RewriteValidator validator(analyzer);
  q::QueryAnalysisOptions options;
  options.rewrites = rules;
  options.deduplicate_alternatives = bit(flags, 2);
  const q::RewriteValidationResult result = validator.validate(options);

  KESTRUNE_FUZZ_CHECK(result.rewrites.size() == rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const q::ValidatedRewrite& r = result.rewrites[i];
    KESTRUNE_FUZZ_CHECK(r.rule_index == i);
    KESTRUNE_FUZZ_CHECK(r.definition == rules[i]);
    KESTRUNE_FUZZ_CHECK(r.analyzed_match_terms ==
                        analyzer.analyze_terms(rules[i].match));
    KESTRUNE_FUZZ_CHECK(r.analyzed_rewrite_terms ==
                        analyzer.analyze_terms(rules[i].rewrite));
  }
  bool errors = false;
  bool warnings = false;
  for (const q::RewriteValidationIssue& issue : result.issues) {
    KESTRUNE_FUZZ_CHECK(!issue.rule_indices.empty());
    for (const std::uint64_t index : issue.rule_indices) {
      KESTRUNE_FUZZ_CHECK(index < rules.size());
    }
    KESTRUNE_FUZZ_CHECK(kestrune::fuzz::well_formed(issue.message) ||
                        !kestrune::fuzz::well_formed(std::string(first)));
    errors = errors || issue.severity == q::RewriteValidationSeverity::ERROR;
    warnings =
        warnings || issue.severity == q::RewriteValidationSeverity::WARNING;
  }
  KESTRUNE_FUZZ_CHECK(result.has_errors() == errors);
  KESTRUNE_FUZZ_CHECK(result.has_warnings() == warnings);
  if (options.deduplicate_alternatives) {
    KESTRUNE_FUZZ_CHECK(validator.validate(rules) == result);
  }
  return 0;
}
