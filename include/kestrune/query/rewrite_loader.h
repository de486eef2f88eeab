// Copyright kestrune authors.
//
// RewriteLoader: reads rewrite rules from text or from rule files.
//
//   kestrune::query::RewriteLoader loader;
//   auto rules = loader.parse("nyc -> new york; car => automobile;");
//   auto more = loader.load_file("rules/main.rules");
//
// Format, byte oriented (UTF-8 is neither checked nor decoded):
// - "#" starts a comment to the end of its line, anywhere, with no escape.
// - Statements end at ";" (not at line breaks: two rules on separate lines
//   without ";" are one statement) and are trimmed of isspace() bytes;
//   empty statements are skipped.
// - A rule is MATCH OP REWRITE with OP one of "->" (CANONICAL),
//   "=>" (EQUIVALENT) or "~>" (EXPANSION). The leftmost operator wins; the
//   rest of the text, operators included, is the rewrite. Both sides are
//   trimmed and must be non-empty.
// - `include PATH` or `include "PATH"` (keyword followed by white space or a
//   quote) splices in the rules of another file, depth first. Relative
//   paths are resolved against the including file's directory.
//
// Errors throw on the first faulty statement and return nothing:
// std::invalid_argument for bad statements and include cycles,
// std::runtime_error for files that cannot be opened or read.

#ifndef KESTRUNE_QUERY_REWRITE_LOADER_H_
#define KESTRUNE_QUERY_REWRITE_LOADER_H_

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune/query/types.h"

namespace kestrune::query {

// Where a statement starts: the file (normalised as in the loader's
// messages; for text, the name given), the 1-based line and the 1-based
// column in characters (UTF-8 sequences; a tab counts one). Line 0 means
// the whole file (one that cannot be opened as the top-level file).
struct RewriteSource {
  std::string file;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  friend bool operator==(const RewriteSource&, const RewriteSource&) = default;
};

// Rules with the place each one's statement starts: sources[i] belongs to
// rewrites[i].
struct SourcedRewrites {
  std::vector<RewriteDefinition> rewrites;
  std::vector<RewriteSource> sources;

  friend bool operator==(const SourcedRewrites&,
                         const SourcedRewrites&) = default;
};

// A failure of the *_with_sources operations: the same kind and message as
// the plain operation's, plus where the statement at fault starts. For a
// file that cannot be opened or would close an include cycle, that is the
// include statement naming it (or the file itself, line 0, at the top).
template <typename Base>
class RewriteLoadError : public Base {
 public:
  RewriteLoadError(const std::string& message, RewriteSource source)
      : Base(message), source_(std::move(source)) {}
  const RewriteSource& source() const { return source_; }

 private:
  RewriteSource source_;
};
// Bad statements and include cycles (std::invalid_argument).
using RewriteStatementError = RewriteLoadError<std::invalid_argument>;
// Files that cannot be opened or read (std::runtime_error).
using RewriteFileError = RewriteLoadError<std::runtime_error>;

// Stateless; concurrent calls are independent.
class RewriteLoader {
 public:
  // Rules of an inline text. Include statements are rejected ("rewrite
  // include statements are only supported when loading from a file"): the
  // text has no directory to resolve them against.
  std::vector<RewriteDefinition> parse(std::string_view text) const;

  // Rules of a file and, recursively, of the files it includes. The path is
  // made absolute against the working directory and normalised lexically
  // (no symbolic links resolved); messages name files by that form. A file
  // may be included any number of times, but not while it is already on the
  // include chain ("cyclic rewrite include detected for file: PATH"). A path
  // that cannot be opened, or names a directory, fails with "failed to open
  // rewrite file: PATH". Include chains of any depth are handled without
  // recursion, and each file is closed once read.
  std::vector<RewriteDefinition> load_file(
      const std::filesystem::path& path) const;

  // As parse and load_file, with the source of every rule; failures are
  // RewriteStatementError or RewriteFileError. `name` is the file named in
  // the sources of text.
  SourcedRewrites parse_with_sources(std::string_view text,
                                     std::string_view name = "") const;
  SourcedRewrites load_file_with_sources(
      const std::filesystem::path& path) const;
};

}  // namespace kestrune::query

#endif  // KESTRUNE_QUERY_REWRITE_LOADER_H_
