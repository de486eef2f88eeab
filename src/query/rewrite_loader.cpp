// Copyright kestrune authors.

#include "kestrune/query/rewrite_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

#include "../ascii.h"

namespace kestrune::query {
namespace {

namespace fs = std::filesystem;
using kestrune::detail::is_ascii_space;

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && is_ascii_space(s[begin])) ++begin;
  while (end > begin && is_ascii_space(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// Each line up to its first "#", followed by a line feed.
std::string strip_comments(std::string_view text) {
  std::string out;
  if (text.empty()) return out;
  out.reserve(text.size() + 1);
  std::size_t line = 0;
  while (line <= text.size()) {
    std::size_t end = text.find('\n', line);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view content = text.substr(line, end - line);
    out.append(content.substr(0, content.find('#')));
    out.push_back('\n');
    line = end + 1;
  }
  return out;
}

// Cursor over the ";"-separated, trimmed, non-empty statements of a
// comment-stripped text.
class Statements {
 public:
  explicit Statements(std::string text) : text_(std::move(text)) {}

  // Line and column of a statement returned by next(). Statements must be
  // asked for in order: lines are counted from the previous one.
  std::pair<std::uint64_t, std::uint64_t> where(std::string_view statement) {
    const auto offset =
        static_cast<std::size_t>(statement.data() - text_.data());
    for (; scanned_ < offset; ++scanned_) {
      if (text_[scanned_] == '\n') {
        ++line_;
        line_start_ = scanned_ + 1;
      }
    }
    std::uint64_t column = 1;
    for (std::size_t i = line_start_; i < offset; ++i) {
      // Every byte but a UTF-8 continuation byte starts a character.
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
    }
    return {line_, column};
  }

  std::optional<std::string_view> next() {
    const std::string_view all(text_);
    while (pos_ < all.size()) {
      std::size_t end = all.find(';', pos_);
      if (end == std::string_view::npos) end = all.size();
      const std::string_view statement = trim(all.substr(pos_, end - pos_));
      pos_ = end + 1;
      if (!statement.empty()) return statement;
    }
    return std::nullopt;
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  // Line counting for where().
  std::size_t scanned_ = 0;
  std::size_t line_start_ = 0;
  std::uint64_t line_ = 1;
};

// Appends rule text or a path to an error message as well-formed UTF-8:
// ill-formed sequences and NUL bytes become U+FFFD. Messages travel as C
// strings (what()) and are decoded strictly by Python, so raw bytes would
// cut the message short or turn the error into a decoding error.
void append_quoted_bytes(std::string& message, std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (s[i] != 0 && s[i] < 0x80) {
      message.push_back(static_cast<char>(s[i++]));
      continue;
    }
    // U8_NEXT takes 32-bit lengths; a window of four bytes is enough for
    // one sequence.
    const std::size_t start = i;
    const auto window =
        static_cast<std::int32_t>(std::min<std::size_t>(4, bytes.size() - i));
    std::int32_t offset = 0;
    UChar32 c;
    U8_NEXT(s + start, offset, window, c);
    i = start + static_cast<std::size_t>(offset);
    if (c <= 0) {
      message.append(kReplacement);
    } else {
      message.append(bytes.substr(start, i - start));
    }
  }
}

bool is_include(std::string_view statement) {
  constexpr std::string_view kKeyword = "include";
  if (statement.substr(0, kKeyword.size()) != kKeyword) return false;
  return statement.size() == kKeyword.size() ||
         is_ascii_space(statement[kKeyword.size()]) ||
         statement[kKeyword.size()] == '"';
}

// The path written in an include statement.
std::string include_path(std::string_view statement) {
  const std::string_view argument = trim(statement.substr(7));
  if (argument.empty()) {
    throw std::invalid_argument("rewrite include statement is missing a path");
  }
  if (argument.front() != '"') return std::string(argument);
  if (argument.size() == 1 || argument.back() != '"') {
    throw std::invalid_argument("rewrite include path must end with a quote");
  }
  return std::string(argument.substr(1, argument.size() - 2));
}

RewriteDefinition parse_rule(std::string_view statement) {
  struct Operator {
    std::string_view text;
    RewriteKind kind;
  };
  static constexpr Operator kOperators[] = {
      {"=>", RewriteKind::EQUIVALENT},
      {"~>", RewriteKind::EXPANSION},
      {"->", RewriteKind::CANONICAL},
  };
  std::size_t best = std::string_view::npos;
  RewriteKind kind = RewriteKind::EQUIVALENT;
  for (const Operator& op : kOperators) {
    const std::size_t at = statement.find(op.text);
    if (at < best) {
      best = at;
      kind = op.kind;
    }
  }
  if (best == std::string_view::npos) {
    std::string message = "invalid rewrite statement: ";
    append_quoted_bytes(message, statement);
    throw std::invalid_argument(message);
  }
  const std::string_view match = trim(statement.substr(0, best));
  const std::string_view rewrite = trim(statement.substr(best + 2));
  if (match.empty() || rewrite.empty()) {
    throw std::invalid_argument(
        "rewrite statements require non-empty match and rewrite text");
  }
  return RewriteDefinition{std::string(match), std::string(rewrite), kind};
}

std::runtime_error file_error(const char* what, const std::string& path) {
  std::string message = what;
  append_quoted_bytes(message, path);
  return std::runtime_error(message);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The whole file as bytes. Only a regular file can be opened: a directory,
// a device (/dev/zero never ends), a FIFO or socket (which may never be
// written to), or a path holding a NUL byte (which the system call would
// cut short and so open some other file) fails at once. The file is opened
// without blocking, so that a FIFO with no writer cannot hold the open.
std::string read_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    throw file_error("failed to open rewrite file: ", path);
  }
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (raw < 0 && errno == EINTR);
  const FileDescriptor fd(raw);
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw file_error("failed to open rewrite file: ", path);
  }
  std::string content;
  if (info.st_size > 0) {
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw file_error("failed to read rewrite file: ", path);
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

// One file on the include chain, with its position among its statements.
struct Frame {
  std::string path;  // normalised, absolute
  fs::path directory;
  Statements statements;
};

// Runs `handle` on a statement; with `located`, its failures are rethrown
// with the statement's source.
template <typename Handle>
void at_statement(bool located, const RewriteSource& source, Handle handle) {
  if (!located) {
    handle();
    return;
  }
  try {
    handle();
  } catch (const RewriteStatementError&) {
    throw;
  } catch (const RewriteFileError&) {
    throw;
  } catch (const std::invalid_argument& e) {
    throw RewriteStatementError(e.what(), source);
  } catch (const std::runtime_error& e) {
    throw RewriteFileError(e.what(), source);
  }
}

// parse, and with `sources`, parse_with_sources.
std::vector<RewriteDefinition> parse_text(std::string_view text,
                                          std::string_view name,
                                          std::vector<RewriteSource>* sources) {
  std::vector<RewriteDefinition> rules;
  Statements statements(strip_comments(text));
  while (const auto statement = statements.next()) {
    RewriteSource source;
    if (sources != nullptr) {
      const auto [line, column] = statements.where(*statement);
      source = RewriteSource{std::string(name), line, column};
    }
    at_statement(sources != nullptr, source, [&] {
      if (is_include(*statement)) {
        throw std::invalid_argument(
            "rewrite include statements are only supported when loading "
            "from a file");
      }
      rules.push_back(parse_rule(*statement));
    });
    if (sources != nullptr) sources->push_back(std::move(source));
  }
  return rules;
}

// load_file, and with `sources`, load_file_with_sources. Iterative
// depth-first walk: the include chain lives in `chain`, not on the call
// stack, so chains of any length are fine. Each file is read whole and
// closed before its statements are handled.
std::vector<RewriteDefinition> load(const fs::path& path,
                                    std::vector<RewriteSource>* sources) {
  const bool located = sources != nullptr;
  std::vector<RewriteDefinition> rules;
  std::unordered_set<std::string> active;
  std::vector<Frame> chain;

  const auto enter = [&](const fs::path& file) {
    fs::path normal = fs::absolute(file).lexically_normal();
    std::string key = normal.string();
    if (active.contains(key)) {
      std::string message = "cyclic rewrite include detected for file: ";
      append_quoted_bytes(message, key);
      throw std::invalid_argument(message);
    }
    Statements statements(strip_comments(read_file(key)));
    active.insert(key);
    chain.push_back(
        Frame{std::move(key), normal.parent_path(), std::move(statements)});
  };

  RewriteSource top;
  if (located) {
    // The top-level file's own failures name it, at line 0.
    try {
      top.file = fs::absolute(path).lexically_normal().string();
    } catch (const std::exception&) {
      top.file = path.string();
    }
  }
  at_statement(located, top, [&] { enter(path); });
  while (!chain.empty()) {
    Frame& frame = chain.back();
    const auto statement = frame.statements.next();
    if (!statement) {
      active.erase(frame.path);
      chain.pop_back();
      continue;
    }
    RewriteSource source;
    if (located) {
      const auto [line, column] = frame.statements.where(*statement);
      source = RewriteSource{frame.path, line, column};
    }
    // `frame` may move when an include grows the chain.
    at_statement(located, source, [&] {
      if (is_include(*statement)) {
        enter(frame.directory / include_path(*statement));
      } else {
        rules.push_back(parse_rule(*statement));
        if (located) sources->push_back(source);
      }
    });
  }
  return rules;
}

}  // namespace

std::vector<RewriteDefinition> RewriteLoader::parse(
    std::string_view text) const {
  return parse_text(text, "", nullptr);
}

std::vector<RewriteDefinition> RewriteLoader::load_file(
    const fs::path& path) const {
  return load(path, nullptr);
}

SourcedRewrites RewriteLoader::parse_with_sources(std::string_view text,
                                                  std::string_view name) const {
  SourcedRewrites result;
  result.rewrites = parse_text(text, name, &result.sources);
  return result;
}

SourcedRewrites RewriteLoader::load_file_with_sources(
    const fs::path& path) const {
  SourcedRewrites result;
  result.rewrites = load(path, &result.sources);
  return result;
}

}  // namespace kestrune::query
