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

#include <filesystem>
#include <string_view>
#include <vector>

#include "kestrune/query/types.h"

namespace kestrune::query {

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
};

}  // namespace kestrune::query

#endif  // KESTRUNE_QUERY_REWRITE_LOADER_H_
