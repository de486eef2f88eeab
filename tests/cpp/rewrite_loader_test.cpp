// Tests for RewriteLoader: the rule text format and rule files with includes.

#include "kestrune/query/rewrite_loader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "query_test_util.h"
#include "test_util.h"

namespace kestrune::query {
namespace {

namespace fs = std::filesystem;
using Rules = std::vector<RewriteDefinition>;

// Selects which standard exception type ExpectFailure() demands: kInvalidArgument for faulty
// statements and include cycles, kRuntime for files that cannot be opened.
enum class Error { kInvalidArgument, kRuntime };

// Runs `call` and checks that it throws exactly the given standard exception
// type (not a subclass) with exactly `message`.
void ExpectFailure(const std::function<void()>& call, Error error,
                   const std::string& message, const std::string& context) {
  try {
    call();
    // Reached when the call returns normally. The failure is non-fatal, so the remaining rows of a
    // table still run.
    ADD_FAILURE() << "no exception for " << context;
  } catch (const std::exception& e) {
    // Applied to a reference to a polymorphic class, typeid yields the type of the object really
    // thrown, even though the handler catches the base class. The located errors that
    // ExpectLocated() looks for would therefore fail here.
    const std::type_info& expected = error == Error::kInvalidArgument
                                         ? typeid(std::invalid_argument)
                                         : typeid(std::runtime_error);
    EXPECT_TRUE(typeid(e) == expected)
        << context << ": threw " << typeid(e).name() << " " << e.what();
    // what() is a C string, so the comparison would see nothing after a NUL byte in a message.
    EXPECT_EQ(std::string(e.what()), message) << context;
  }
}

// One row of the table: the input and the rules it must give, in order.
struct ParseCase {
  std::string text;
  Rules rules;
};

TEST(RewriteLoaderTest, ParsesStatements) {
  // Inputs holding a NUL are built with an explicit length, as a plain literal would be cut at
  // that byte. An operator must be written without a gap: in "a = > b ~> c" the "= >" is ordinary
  // text, so the match side is "a = > b" and the rule is an expansion.
  const ParseCase kCases[] = {
      {"", {}},
      {" \t\n\v\f\r", {}},
      {";; ;\n# only a comment; a b\n  ;#x", {}},
      {"a => b", {equivalent("a", "b")}},
      {"a~>b", {expansion("a", "b")}},
      {"a -> b;", {canonical("a", "b")}},
      {";a->b;;c=>d;", {canonical("a", "b"), equivalent("c", "d")}},
      // Line breaks do not end statements.
      {"a => b\nc => d", {equivalent("a", "b\nc => d")}},
      {"a => b;\nc => d", {equivalent("a", "b"), equivalent("c", "d")}},
      {"a =>\nb;", {equivalent("a", "b")}},
      // The leftmost operator wins; later ones are rewrite text.
      {"a -> b => c", {canonical("a", "b => c")}},
      {"a => b -> c", {equivalent("a", "b -> c")}},
      {"a ~> b => c -> d", {expansion("a", "b => c -> d")}},
      {"a=>b=>c", {equivalent("a", "b=>c")}},
      {"x-y -> z", {canonical("x-y", "z")}},
      {"a = > b ~> c", {expansion("a = > b", "c")}},
      {"a->->b", {canonical("a", "->b")}},
      // Comments run to the end of their line, ";" included.
      {"a => b # note; c => d", {equivalent("a", "b")}},
      {"a => b#c\n; d => e # f\n",
       {equivalent("a", "b"), equivalent("d", "e")}},
      {"#a => b\nc => d", {equivalent("c", "d")}},
      {"a =>#x\n b", {equivalent("a", "b")}},
      // Carriage returns are white space.
      {"a => b;\r\nc -> d;\r\n", {equivalent("a", "b"), canonical("c", "d")}},
      // Only the ends are trimmed, of ASCII white space only.
      {"  New  York\t=>\v Big\tApple \f;",
       {equivalent("New  York", "Big\tApple")}},
      {"caf\xC3\xA9 => coffee\xC2\xA0",
       {equivalent("caf\xC3\xA9", "coffee\xC2\xA0")}},
      {std::string("a\0b => c", 8), {equivalent(std::string("a\0b", 3), "c")}},
      // Only "include" followed by white space or a quote is a keyword.
      {"includes => inclusion", {equivalent("includes", "inclusion")}},
      {"include_x => y", {equivalent("include_x", "y")}},
      {"Include x => y", {equivalent("Include x", "y")}},
      {"INCLUDE -> x", {canonical("INCLUDE", "x")}},
      {"x => include y", {equivalent("x", "include y")}},
  };
  const RewriteLoader loader;
  for (const ParseCase& c : kCases) {
    try {
      // An exception is caught per row, so it is reported with its input and does not end the
      // whole test.
      EXPECT_EQ(loader.parse(c.text), c.rules)
          << ::testing::PrintToString(c.text);
    } catch (const std::exception& e) {
      ADD_FAILURE() << ::testing::PrintToString(c.text) << " threw "
                    << e.what();
    }
  }
}

TEST(RewriteLoaderTest, RejectsBadStatementsInText) {
  // One message covers a missing match, a missing rewrite and both missing at once.
  const std::string kEmptySide =
      "rewrite statements require non-empty match and rewrite text";
  const std::string kNoInclude =
      "rewrite include statements are only supported when loading from a file";
  // In the 13-byte row, the FF, the NUL and the lone C3 turn into one U+FFFD each, while the
  // cut-off sequence E2 82 as a whole turns into one. The row " -> # b" fails because removing the
  // comment leaves nothing after the operator.
  const struct {
    std::string text;
    std::string message;
  } kCases[] = {
      {"=> b", kEmptySide},
      {"a =>", kEmptySide},
      {"=>", kEmptySide},
      {"a ~> ;", kEmptySide},
      {" -> # b\n", kEmptySide},
      {"a b", "invalid rewrite statement: a b"},
      {"a = b", "invalid rewrite statement: a = b"},
      {"a > b <- c", "invalid rewrite statement: a > b <- c"},
      // Messages stay well-formed UTF-8: ill-formed bytes and NUL are quoted
      // as U+FFFD, well-formed non-ASCII text is kept.
      {std::string("caf\xC3\xA9 \xFF\0\xC3 x\xE2\x82", 13),
       "invalid rewrite statement: caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD"
       "\xEF\xBF\xBD x\xEF\xBF\xBD"},
      // The statement as trimmed, after comment removal, line feeds kept.
      {"\n a # x => y\n b \n", "invalid rewrite statement: a \n b"},
      // Statements are handled in order: the first bad one decides.
      {"a => b; c d; => e", "invalid rewrite statement: c d"},
      {"a => b; => e; c d", kEmptySide},
      {"a => b; c d; include x", "invalid rewrite statement: c d"},
      // Any include statement, whatever its argument, fails in text.
      {"include", kNoInclude},
      {"include   ", kNoInclude},
      {"include ;", kNoInclude},
      {"include x.rules", kNoInclude},
      {"include \"x.rules\"", kNoInclude},
      {"include\"x.rules\"", kNoInclude},
      {"include \"", kNoInclude},
      {"include => x", kNoInclude},
      {"a => b; include x; c d", kNoInclude},
  };
  const RewriteLoader loader;
  for (const auto& c : kCases) {
    ExpectFailure([&] { (void)loader.parse(c.text); }, Error::kInvalidArgument,
                  c.message, ::testing::PrintToString(c.text));
  }
}

// Any bytes either parse into well-formed rules or fail with
// std::invalid_argument; nothing else escapes and nothing crashes.
TEST(RewriteLoaderTest, ArbitraryBytesParseOrThrowInvalidArgument) {
  // Drawing from these characters makes operators, separators, comments, quotes and pieces of the
  // include keyword far more frequent than uniform bytes would.
  const std::string specials = "=>~-;#\n\r \t\"include";
  std::mt19937 rng(4242);
  // The standard does not allow char as the type of this distribution, so an int is drawn and
  // cast.
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> length(0, 3000);
  std::uniform_int_distribution<std::size_t> special(0, specials.size() - 1);
  // Used in two ways: a test against 0 splits one in four from three in four, and adding 1 gives a
  // length from 1 to 4.
  std::uniform_int_distribution<int> coin(0, 3);
  const RewriteLoader loader;
  int parsed = 0;
  int rejected = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::size_t n = length(rng);
    // The rounds rotate through three kinds of input, 100 each: 0 for uniform bytes, 1 for mostly
    // special characters, 2 for generated statements.
    const int mode = round % 3;
    if (mode == 2) {
      // Statements of random bytes around operators: many of these parse.
      while (text.size() < n) {
        // The random bytes may themselves be white space, ";" or "#", so some of these statements
        // still come out faulty.
        for (int k = coin(rng) + 1; k > 0; --k) {
          text.push_back(static_cast<char>(byte(rng)));
        }
        text.append(coin(rng) == 0 ? " ~> " : " -> ");
        for (int k = coin(rng) + 1; k > 0; --k) {
          text.push_back(static_cast<char>(byte(rng)));
        }
        // Whole statements are appended until the length reaches n, so the text may end up
        // somewhat longer than n. With n at 0 it stays empty.
        text.push_back(';');
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        // In mode 1 about three bytes in four come from the special characters and the rest are
        // uniform; in mode 0 the coin is not tossed at all.
        text.push_back(mode == 1 && coin(rng) != 0
                           ? specials[special(rng)]
                           : static_cast<char>(byte(rng)));
      }
    }
    try {
      const Rules rules = loader.parse(text);
      ++parsed;
      for (const RewriteDefinition& rule : rules) {
        for (const std::string* side : {&rule.match, &rule.rewrite}) {
          // Has to come first and be fatal: front() and back() below are undefined on an empty
          // string.
          ASSERT_FALSE(side->empty());
          // ";" ends a statement and "#" starts a comment, so neither can be left in a side.
          ASSERT_EQ(side->find_first_of(";#"), std::string::npos);
          ASSERT_EQ(std::string_view(" \t\n\v\f\r").find(side->front()),
                    std::string_view::npos);
          ASSERT_EQ(std::string_view(" \t\n\v\f\r").find(side->back()),
                    std::string_view::npos);
        }
        // The statement is split at its leftmost operator, so the match side cannot contain one.
        // The rewrite side may, and is not checked for it.
        for (const char* op : {"=>", "~>", "->"}) {
          ASSERT_EQ(rule.match.find(op), std::string::npos);
        }
        ASSERT_TRUE(rule.kind == RewriteKind::CANONICAL ||
                    rule.kind == RewriteKind::EQUIVALENT ||
                    rule.kind == RewriteKind::EXPANSION);
      }
    } catch (const std::invalid_argument& e) {
      ++rejected;
      const std::string message = e.what();
      // The message quotes the faulty statement, whose bytes are often ill-formed, so this checks
      // that they are replaced before they reach the caller.
      ASSERT_TRUE(is_well_formed_utf8(message))
          << ::testing::PrintToString(message);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "round " << round << ": " << typeid(e).name() << " "
                    << e.what();
    }
  }
  // Both counts must be positive, otherwise the checks of one branch above would have passed
  // without running.
  EXPECT_GT(parsed, 0);
  EXPECT_GT(rejected, 0);
}

// Rule files in a fresh temporary directory; restores the working directory.
class RewriteLoaderFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working directory belongs to the whole process, so a test that changes it would affect
    // the ones after it.
    cwd_ = fs::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep the directories of parallel runs and of different
    // tests apart.
    dir_ = fs::temp_directory_path() /
           cat({"kestrune-loader-", std::to_string(::getpid()), "-",
                info->name()});
    // An earlier run that was killed may have left a directory of the same name; its files could
    // satisfy lookups that should fail.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Goes first, so that the process is not left standing in a directory that is about to be
    // removed.
    fs::current_path(cwd_);
    std::error_code ignored;
    // With an error code the removal reports a problem through it instead of throwing file-system
    // errors out of the tear-down.
    fs::remove_all(dir_, ignored);
  }

  // Writes `content` to dir_/relative, creating directories as needed.
  fs::path Write(const fs::path& relative, std::string_view content) {
    // An absolute path given here would replace dir_, as operator/ does, so callers pass relative
    // ones.
    const fs::path file = dir_ / relative;
    fs::create_directories(file.parent_path());
    // Binary mode keeps line ends and odd bytes as given. An existing file is truncated, which
    // lets a test rewrite the same name. The stream is closed on return, so a loader called
    // afterwards sees the full content.
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
  }
  // dir_/relative, normalised as the loader names files.
  std::string Abs(const fs::path& relative) const {
    // Works on the text of the path alone: "sub/../missing.rules" becomes "missing.rules" whether
    // or not a file exists, so it also serves for expected errors.
    return (dir_ / relative).lexically_normal().string();
  }
  // The loader reports absolute, normalised names, so expected messages are built from Abs() and
  // not from the spelling used in a test.
  std::string OpenError(const fs::path& relative) const {
    return cat({"failed to open rewrite file: ", Abs(relative)});
  }
  std::string CycleError(const fs::path& relative) const {
    return cat({"cyclic rewrite include detected for file: ", Abs(relative)});
  }

  // One loader serves repeated loads within a test, so a load must not depend on the ones before
  // it, failed ones included.
  const RewriteLoader loader_{};
  fs::path dir_;
  fs::path cwd_;
};

// An include is replaced in place by the rules of its file. Here sub/one.rules sits between "m1"
// and the two absolute includes, and itself pulls in "t", "ws" twice and "q" between "o1" and
// "o2".
TEST_F(RewriteLoaderFileTest, IncludesResolveAgainstTheIncludingFile) {
  // The same absolute path is included unquoted and quoted, so "abs" is expected twice.
  Write("main.rules", cat({"m1 => x;\ninclude sub/one.rules\n;\n", "include ",
                           Abs("abs/plain.rules"), ";\n", "include \"",
                           Abs("abs/plain.rules"), "\" ;\n", "m2 => x\n"}));
  Write("sub/one.rules",
        "o1 => x;\n"
        "include two.rules;\n"  // sub/two.rules, not the cwd's
        "include \"../with space/r s.rules\";\n"
        "include ../with space/r s.rules;\n"  // unquoted paths may hold spaces
        "include\"./q\"uote.rules\";\n"       // inner quotes are kept
        "o2 => x");
  Write("sub/two.rules", "t => x");
  Write("sub/q\"uote.rules", "q -> x");
  Write("with space/r s.rules", "ws ~> x;");
  Write("abs/plain.rules", "abs => x");
  // Decoys where a cwd-relative lookup would find them.
  Write("elsewhere/two.rules", "decoy => x");
  Write("elsewhere/sub/one.rules", "decoy => x");
  Write("two.rules", "decoy => x");
  // Decoy rules do not appear in this list, so a lookup in the wrong directory shows up as a
  // difference.
  const Rules expected = {equivalent("m1", "x"),  equivalent("o1", "x"),
                          equivalent("t", "x"),   expansion("ws", "x"),
                          expansion("ws", "x"),   canonical("q", "x"),
                          equivalent("o2", "x"),  equivalent("abs", "x"),
                          equivalent("abs", "x"), equivalent("m2", "x")};

  // From here both "sub/one.rules" and "two.rules" exist relative to the working directory as
  // decoys, so resolving includes against it would load the wrong files without an error.
  fs::current_path(dir_ / "elsewhere");
  EXPECT_EQ(loader_.load_file(dir_ / "main.rules"), expected);
  // A roundabout spelling of the top-level path must not change how includes resolve.
  EXPECT_EQ(loader_.load_file(dir_ / "sub/.././/main.rules"), expected);
  // A relative top-level path is taken against the working directory.
  fs::current_path(dir_);
  EXPECT_EQ(loader_.load_file("main.rules"), expected);
  // The third decoy, two.rules in dir_, lies next to the main file, so it also catches a lookup
  // relative to the top-level file instead of the including one.
  fs::current_path(dir_ / "sub");
  EXPECT_EQ(loader_.load_file("../main.rules"), expected);
}

// Repetition alone is no cycle: a file may be entered again once its earlier inclusion has
// finished. The shared file is reached four times, twice directly and once through each of the
// other files.
TEST_F(RewriteLoaderFileTest, SharedFilesContributeEveryTime) {
  Write("shared.rules", "s1 => x; s2 -> y");
  Write("left.rules", "include shared.rules; l => x");
  Write("right/r.rules", "r => x; include ../shared.rules");
  Write("main.rules",
        "include shared.rules; include ./shared.rules;\n"
        "include left.rules; include right/r.rules");
  const RewriteDefinition s1 = equivalent("s1", "x");
  const RewriteDefinition s2 = canonical("s2", "y");
  // left.rules includes the shared file before its own rule and right/r.rules after it, which is
  // why "l" and "r" stand side by side.
  EXPECT_EQ(loader_.load_file(dir_ / "main.rules"),
            (Rules{s1, s2, s1, s2, s1, s2, equivalent("l", "x"),
                   equivalent("r", "x"), s1, s2}));
}

// The message names the file whose second entry closes the loop, which need not be the file that
// was loaded.
TEST_F(RewriteLoaderFileTest, CyclesNameTheFileEnteredAgain) {
  Write("self.rules", "a => b;\ninclude self.rules");
  // The two files refer to each other through "./" and "../cyc/./", so the cycle is found only if
  // names are normalised before they are compared.
  Write("cyc/a.rules", "a => b; include ./b.rules");
  Write("cyc/b.rules", "b => c; include ../cyc/./a.rules");
  Write("top.rules", "include cyc/a.rules");
  // Entering at b.rules gives the order b, a, b, so b.rules is named here, while top.rules enters
  // at a.rules and gets that name.
  Write("via/top.rules", "include ../cyc/b.rules");
  const struct {
    fs::path file;
    std::string message;
  } kCases[] = {
      {dir_ / "self.rules", CycleError("self.rules")},
      {dir_ / "cyc/a.rules", CycleError("cyc/a.rules")},
      {dir_ / "cyc/../cyc//a.rules", CycleError("cyc/a.rules")},
      {dir_ / "top.rules", CycleError("cyc/a.rules")},
      {dir_ / "via/top.rules", CycleError("cyc/b.rules")},
  };
  for (const auto& c : kCases) {
    ExpectFailure([&] { (void)loader_.load_file(c.file); },
                  Error::kInvalidArgument, c.message, c.file.string());
  }
  // A relative starting path must be made absolute as well, or the second entry through an include
  // would not match the first.
  fs::current_path(dir_);
  ExpectFailure([&] { (void)loader_.load_file("./cyc/b.rules"); },
                Error::kInvalidArgument, CycleError("cyc/b.rules"), "relative");
}

// The message names the file that could not be opened, not the file that includes it.
TEST_F(RewriteLoaderFileTest, UnopenablePathsFail) {
  Write("sub/ok.rules", "a => b");
  // A good rule before the broken include does not rescue the load: the call throws and returns no
  // rules.
  Write("via-include.rules", "a => b; include sub/../missing.rules; c => d");
  Write("via-dir.rules", "include sub");
  const struct {
    fs::path file;
    std::string message;
  } kCases[] = {
      {dir_ / "missing.rules", OpenError("missing.rules")},
      {dir_ / "sub/./../sub/missing.rules", OpenError("sub/missing.rules")},
      {dir_ / "via-include.rules", OpenError("missing.rules")},
      // A directory is no rule file.
      {dir_ / "sub", OpenError("sub")},
      {dir_ / "via-dir.rules", OpenError("sub")},
  };
  for (const auto& c : kCases) {
    ExpectFailure([&] { (void)loader_.load_file(c.file); }, Error::kRuntime,
                  c.message, c.file.string());
  }
  // The working directory is sub, so the bare name is reported with sub in its absolute path.
  fs::current_path(dir_ / "sub");
  ExpectFailure([&] { (void)loader_.load_file("nope.rules"); }, Error::kRuntime,
                OpenError("sub/nope.rules"), "relative");
  // Making an empty path absolute fails in the file-system library.
  EXPECT_THROW((void)loader_.load_file(""), fs::filesystem_error);
}

// Only regular files are read: a device would never end and a FIFO with no
// writer would block forever, so both fail at once, as a directory does.
TEST_F(RewriteLoaderFileTest, FilesThatAreNotRegularFailAtOnce) {
  // Must be fatal: without the FIFO the path would be missing, and a missing file gives the same
  // message, so the rows below would pass for the wrong reason.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // Covers the FIFO reached through an include, as the check has to apply to included files as
  // well as to the top-level one.
  Write("via-fifo.rules", "a => b; include fifo");
  Write("via-zero.rules", "include /dev/zero");
  const struct {
    fs::path file;
    std::string message;
  } kCases[] = {
      {dir_ / "fifo", OpenError("fifo")},
      {dir_ / "via-fifo.rules", OpenError("fifo")},
      {"/dev/zero", "failed to open rewrite file: /dev/zero"},
      {dir_ / "via-zero.rules", "failed to open rewrite file: /dev/zero"},
  };
  for (const auto& c : kCases) {
    ExpectFailure([&] { (void)loader_.load_file(c.file); }, Error::kRuntime,
                  c.message, c.file.string());
  }
}

TEST_F(RewriteLoaderFileTest, PathWithNulByteIsNotTruncated) {
  // "a" exists; "a\0b" must not open it. The message quotes the NUL as
  // U+FFFD so that it is not cut short.
  Write("a", "a => b");
  // The explicit length of 11 keeps the NUL and the "b" behind it, which a plain literal argument
  // would lose.
  Write("inc.rules", std::string("include a\0b", 11));
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the \xBD escape.
  const std::string message = cat({OpenError("a"),
                                   "\xEF\xBF\xBD"
                                   "b"});
  // The direct path and the include lead to the same file name, so both must give the same
  // message.
  for (const fs::path& file :
       {dir_ / std::string("a\0b", 3), dir_ / "inc.rules"}) {
    ExpectFailure([&] { (void)loader_.load_file(file); }, Error::kRuntime,
                  message, file.string());
  }
}

TEST_F(RewriteLoaderFileTest, StatementErrorsInFiles) {
  const std::string kMissing = "rewrite include statement is missing a path";
  const std::string kQuote = "rewrite include path must end with a quote";
  Write("other.rules", "o => x");
  // The first statement is valid and the second is not, which lets a row below show that an error
  // inside an included file comes before a later missing include.
  Write("bad.rules", "fine => x;\nx y");
  // A missing path or closing quote is a statement error, whereas a path that parses but names no
  // file is a runtime error. A lone quote cannot serve as both opening and closing quote. With a
  // proper pair only the outer quotes go, so "other.rules"x" looks for other.rules"x.
  const struct {
    std::string content;
    Error error;
    std::string message;
  } kCases[] = {
      {"include", Error::kInvalidArgument, kMissing},
      {"include   \n", Error::kInvalidArgument, kMissing},
      {"include ;", Error::kInvalidArgument, kMissing},
      {"a => b;\ninclude\t# other.rules\n;", Error::kInvalidArgument, kMissing},
      {"include \"", Error::kInvalidArgument, kQuote},
      {"include \"other.rules", Error::kInvalidArgument, kQuote},
      {"include\"other.rules", Error::kInvalidArgument, kQuote},
      // Unquoted, the whole argument is the path, operators and quotes too.
      {"include => x", Error::kRuntime, OpenError("=> x")},
      {"include other.rules\"", Error::kRuntime, OpenError("other.rules\"")},
      {"include \"other.rules\"x\"", Error::kRuntime,
       OpenError("other.rules\"x")},
      // A byte-order mark is ordinary text, so this is no include.
      {"\xEF\xBB\xBFinclude other.rules", Error::kInvalidArgument,
       "invalid rewrite statement: \xEF\xBB\xBFinclude other.rules"},
      // The first faulty statement decides, also across files.
      {"a => b; c d; include missing.rules", Error::kInvalidArgument,
       "invalid rewrite statement: c d"},
      {"include missing.rules; c d", Error::kRuntime,
       OpenError("missing.rules")},
      {"a => b; include bad.rules; include missing.rules",
       Error::kInvalidArgument, "invalid rewrite statement: x y"},
      {"a => b; include other.rules; =>", Error::kInvalidArgument,
       "rewrite statements require non-empty match and rewrite text"},
  };
  for (const auto& c : kCases) {
    // The same name is overwritten for each row, so the content under test stands next to the same
    // other.rules and bad.rules.
    const fs::path file = Write("case.rules", c.content);
    ExpectFailure([&] { (void)loader_.load_file(file); }, c.error, c.message,
                  ::testing::PrintToString(c.content));
  }
}

TEST_F(RewriteLoaderFileTest, FileContentParsesLikeText) {
  // "c ~> d" has no ";" behind it, so the statement runs on over the line break and takes " e =>
  // f" into its rewrite text. The comment ends at its line feed, so the include inside it has no
  // effect.
  const std::string content =
      "\xEF\xBB\xBF"
      "a => b;\r\n# comment; include x\r\n"
      "c ~> d\n e => f;include   \"other.rules\"   ;Include => g";
  Write("other.rules", "o -> x");
  // Write() returns the path, so the file is complete before the load begins. The byte-order mark
  // stays part of the first match.
  EXPECT_EQ(loader_.load_file(Write("main.rules", content)),
            (Rules{equivalent("\xEF\xBB\xBF"
                              "a",
                              "b"),
                   expansion("c", "d\n e => f"), canonical("o", "x"),
                   equivalent("Include", "g")}));
  // A file without statements gives no rules and is not an error.
  EXPECT_EQ(loader_.load_file(Write("empty.rules", "")), Rules{});
}

// Raises the soft limit on open files back on scope exit.
class FileLimit {
 public:
  // Lowers only the soft limit. The hard limit stays, so an unprivileged process may raise the
  // soft one again. Descriptors already open are not affected; the limit applies when new ones are
  // opened.
  explicit FileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  // A copy would run the destructor a second time and set the limit again at the wrong moment.
  FileLimit(const FileLimit&) = delete;
  FileLimit& operator=(const FileLimit&) = delete;

 private:
  // Holds the limits found on construction, soft and hard, for the destructor to put back.
  rlimit saved_{};
};

TEST_F(RewriteLoaderFileTest, LongIncludeChainsNeedNeitherStackNorDescriptors) {
  // Deep enough that keeping a file open per level would exceed the limit of 64 set below many
  // times over.
  constexpr int kFiles = 3000;
  const auto name = [](int i) {
    return cat({"f", std::to_string(i), ".rules"});
  };
  for (int i = 0; i < kFiles; ++i) {
    const std::string n = std::to_string(i);
    // The include stands between two rules, so at the deepest point each file before the last
    // still has a statement waiting. The loader has to remember where to resume in each of them.
    Write(name(i), i + 1 < kFiles ? cat({"a", n, " => x; include ", name(i + 1),
                                         "; c", n, " => y"})
                                  : cat({"a", n, " => x; c", n, " => y"}));
  }
  Rules expected;
  for (int i = 0; i < kFiles; ++i) {
    expected.push_back(equivalent(cat({"a", std::to_string(i)}), "x"));
  }
  // The closing rules come out innermost first: with three files the order would be a0, a1, a2,
  // c2, c1, c0.
  for (int i = kFiles - 1; i >= 0; --i) {
    expected.push_back(equivalent(cat({"c", std::to_string(i)}), "y"));
  }
  {
    // Far fewer descriptors than files on the chain.
    const FileLimit limit(64);
    // The inner block ends right after this, so the limit is restored before the test writes files
    // again.
    EXPECT_EQ(loader_.load_file(dir_ / name(0)), expected);
  }
  // Closing the chain into a loop is found at its far end.
  Write(name(kFiles - 1), cat({"include ", name(0)}));
  // The last file now points back to the first, so the whole chain is walked before the first name
  // turns up again, and that name is the one reported.
  ExpectFailure([&] { (void)loader_.load_file(dir_ / name(0)); },
                Error::kInvalidArgument, CycleError(name(0)), "loop");
}

}  // namespace
}  // namespace kestrune::query

namespace kestrune::query {
namespace {

using Sources = std::vector<RewriteSource>;

TEST(RewriteLoaderSourcesTest, TextStatementsStartWhereTheirFirstByteIs) {
  const RewriteLoader loader;
  const std::string text =
      "# comment; not a statement\n"
      "a => b; c -> d;\n"
      "\n"
      "  \xC3\xA9t\xC3\xA9 ~> summer;\te => f;\n"
      ";;\n"
      "g =>\n"
      "  h  # the rule ends on the next line\n"
      "; x => y";
  // The second argument is the name reported as the file of each source; no file is read.
  const SourcedRewrites got = loader.parse_with_sources(text, "inline");
  // Tracking sources must not change the rules themselves.
  EXPECT_EQ(got.rewrites, loader.parse(text));
  EXPECT_EQ(got.sources, (Sources{{"inline", 2, 1},
                                  {"inline", 2, 9},
                                  {"inline", 4, 3},
                                  // Columns count characters: é is one.
                                  {"inline", 4, 18},
                                  {"inline", 6, 1},
                                  {"inline", 8, 3}}));
  EXPECT_EQ(loader.parse_with_sources(""), SourcedRewrites{});
}

// Runs `call`; expects exactly the exception type E with `message`, thrown
// at `source`.
template <typename E>
void ExpectLocated(const std::function<void()>& call,
                   const std::string& message, const RewriteSource& source) {
  // Differs from ExpectFailure() in that it needs the typed object, whose source() carries the
  // file, line and column.
  try {
    call();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const std::exception& e) {
    const auto* located = dynamic_cast<const E*>(&e);
    // Fatal, because the lines below dereference the pointer, which is null when the thrown object
    // is no E.
    ASSERT_NE(located, nullptr) << typeid(e).name() << " " << e.what();
    EXPECT_EQ(std::string(e.what()), message);
    EXPECT_EQ(located->source(), source)
        << located->source().file << ":" << located->source().line << ":"
        << located->source().column;
  }
}

TEST(RewriteLoaderSourcesTest, TextErrorsKeepTheirMessages) {
  const RewriteLoader loader;
  ExpectLocated<RewriteStatementError>(
      [&] { (void)loader.parse_with_sources("a => b;\n  oops", "t"); },
      "invalid rewrite statement: oops", {"t", 2, 3});
  ExpectLocated<RewriteStatementError>(
      [&] { (void)loader.parse_with_sources("a => b; include x", "t"); },
      "rewrite include statements are only supported when loading from a "
      "file",
      {"t", 1, 9});
  ExpectLocated<RewriteStatementError>(
      [&] { (void)loader.parse_with_sources("\n\n => b"); },
      "rewrite statements require non-empty match and rewrite text",
      {"", 3, 2});
}

// Adds nothing to the fixture; it gives these tests their own suite name and reuses the temporary
// directory and helpers.
class RewriteLoaderSourcesFileTest : public RewriteLoaderFileTest {};

TEST_F(RewriteLoaderSourcesFileTest, RulesNameTheFileTheyAreWrittenIn) {
  // Including sub/one.rules twice shows that its rule gets the same source both times, namely its
  // place in that file and not that of the include.
  Write("main.rules",
        "m1 => x;\n"
        "include sub/one.rules;\n"
        "  m2 -> y; include sub/one.rules");
  Write("sub/one.rules", "# one\n\no1 ~> z;\n");
  const SourcedRewrites got =
      loader_.load_file_with_sources(dir_ / "main.rules");
  EXPECT_EQ(got.rewrites, loader_.load_file(dir_ / "main.rules"));
  const std::string main = Abs("main.rules");
  const std::string one = Abs("sub/one.rules");
  // Include statements add no entry of their own, so four sources stand for four rules. "m2" is
  // indented by two spaces, hence column 3.
  EXPECT_EQ(got.sources,
            (Sources{{main, 1, 1}, {one, 3, 1}, {main, 3, 3}, {one, 3, 1}}));
}

TEST_F(RewriteLoaderSourcesFileTest, FailuresNameTheStatementAtFault) {
  // The include itself is fine, so the error must point into bad.rules, where the faulty statement
  // stands after a blank line and two spaces.
  Write("main.rules",
        "a => b;\n"
        "include bad.rules;\n");
  Write("bad.rules", "c => d;\n\n  no operator here;\n");
  ExpectLocated<RewriteStatementError>(
      [&] { (void)loader_.load_file_with_sources(dir_ / "main.rules"); },
      "invalid rewrite statement: no operator here", {Abs("bad.rules"), 3, 3});

  Write("missing.rules", "a => b;\n   include gone.rules;");
  ExpectLocated<RewriteFileError>(
      [&] { (void)loader_.load_file_with_sources(dir_ / "missing.rules"); },
      OpenError("gone.rules"), {Abs("missing.rules"), 2, 4});
  // The top-level file is not named by a statement, so the source gives the file itself with line
  // and column 0.
  ExpectLocated<RewriteFileError>(
      [&] { (void)loader_.load_file_with_sources(dir_ / "gone.rules"); },
      OpenError("gone.rules"), {Abs("gone.rules"), 0, 0});

  Write("loop.rules", "x => y;\ninclude loop2.rules;");
  Write("loop2.rules", "include \"loop.rules\";");
  // Message and source differ again: loop.rules is the file entered twice, and the include that
  // does so is the first statement of loop2.rules.
  ExpectLocated<RewriteStatementError>(
      [&] { (void)loader_.load_file_with_sources(dir_ / "loop.rules"); },
      CycleError("loop.rules"), {Abs("loop2.rules"), 1, 1});
}

}  // namespace
}  // namespace kestrune::query
