/*
 * Exercises the stage that turns files and texts into one linked list of tokens, with comments,
 * joined lines, #line and includes already dealt with. The fixture's helpers run a SourceReader
 * and flatten its list into plain values, so that a test can compare text, source name and line
 * together. Tokens carry only a file number, and the names come from the table that the fixture
 * shares between its reads. Tokens read before an error stay in the list, so many tests check both
 * the tokens and the message.
 */
#include "script/front/source_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "script/front/tokenizer.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

// A token as the parser sees it, with the name of its source.
struct Tok {
  std::string text;
  std::string source;
  uint32_t line;
  // Comparing whole vectors with EXPECT_EQ needs this, and PrintTo makes the differences readable.
  bool operator==(const Tok&) const = default;
};

void PrintTo(const Tok& t, std::ostream* os) {
  *os << '"' << t.text << "\"@" << t.source << ':' << t.line;
}

std::vector<Tok> Collect(const Token* head, const SourceFileTable& table) {
  std::vector<Tok> out;
  for (const Token* t = head; t; t = t->next.get()) {
    std::string name;
    // The result is not checked because the name stays empty when the number is unknown, and that
    // shows up in the comparison.
    table.GetName(t->file, name);
    // Tokens with a code of 100 or more are shown by their code, since a keyword such as int has
    // no text of its own. A semicolon therefore appears as "105" in the expected lists.
    out.push_back({t->code < 100 ? t->text : std::to_string(t->code), name, t->line});
  }
  return out;
}

struct Result {
  bool ok;
  std::string error;
  // Filled on failure too, with whatever was read before the error.
  std::vector<Tok> tokens;
};

class Reader : public ::testing::Test {
 protected:
  // Runs once, before the first test of this fixture, so the tables are ready for every reader.
  static void SetUpTestSuite() { BuildTokenTables(); }

  std::string Write(const std::string& relative, const std::string& content) {
    const std::string p = dir_ / relative;
    test::WriteText(p, content);
    return p;
  }
  std::string Path(const std::string& relative) const { return dir_ / relative; }

  Result ReadFile(const std::string& path) {
    Result r;
    // A new reader is needed for each call because one reader opens only one file. The table is
    // shared, so file numbers keep growing across calls within a test.
    SourceReader reader(&table_);
    std::unique_ptr<Token> head;
    // The tail starts at the empty head, so the first token read lands there and head owns the
    // whole list.
    TokenTail tail = &head;
    std::string open_error;
    // The added prefix keeps a failure to open apart from an error found while reading.
    if (!reader.Open(path, open_error)) return {false, "cannot open: " + open_error, {}};
    r.ok = reader.ReadFileTokens(tail, r.error);
    r.tokens = Collect(head.get(), table_);
    return r;
  }

  // The label plays the part of a file name: it appears in positions and messages, and its folder
  // is where quoted includes are looked for first.
  Result ReadText(const std::string& text, const std::string& label) {
    Result r;
    SourceReader reader(&table_);
    std::unique_ptr<Token> head;
    TokenTail tail = &head;
    r.ok = reader.ReadTextTokens(tail, r.error, text, label);
    r.tokens = Collect(head.get(), table_);
    return r;
  }

  test::TempDir dir_;
  SourceFileTable table_;
};

const char kInit[] = "Initialization String";

TEST_F(Reader, TextLinesEndAtLineFeedCarriageReturnOrBoth) {
  const Result r = ReadText("a\nb\r\nc\rd\r\r\n\ne\n", kInit);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.tokens, (std::vector<Tok>{{"a", kInit, 1}, {"b", kInit, 2}, {"c", kInit, 3},
                                        {"d", kInit, 4}, {"e", kInit, 7}}));
}

TEST_F(Reader, FileSkipsHashBangFirstLineOnly) {
  const std::string path = Write("s.tvr", "#!/usr/bin/tovra\r\nx\ry\n#!z\n");
  const Result r = ReadFile(path);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.tokens, (std::vector<Tok>{{"x", path, 2}, {"y", path, 3}}));
  EXPECT_EQ(r.error,
            "Preprocessor Error: " + path + ", line 4: Invalid token beginning with '#'.");

  // A text gets no such exception, not even on its first line.
  const Result text = ReadText("#!x", kInit);
  EXPECT_EQ(text.error, "Preprocessor Error: Initialization String, line 1: Invalid token "
                        "beginning with '#'.");
}

TEST_F(Reader, ContinuationLinesCarryTheFirstLineNumber) {
  const Result joined = ReadText("a \\\n b;\nc\\\n\\\nd\ne\\", kInit);
  EXPECT_TRUE(joined.ok) << joined.error;
  EXPECT_EQ(joined.tokens, (std::vector<Tok>{{"a", kInit, 1}, {"b", kInit, 1}, {"105", kInit, 1},
                                             {"cd", kInit, 3}, {"e", kInit, 6}}));

  // The bad character stands on the third line, but the joined line began on the second.
  const Result failed = ReadText("x\nok \\\n @\n", kInit);
  EXPECT_EQ(failed.error, "Preprocessor Error: Initialization String, line 2: Invalid character");
  const Result after = ReadText("p \\\nq\n@", kInit);
  EXPECT_EQ(after.error, "Preprocessor Error: Initialization String, line 3: Invalid character");
}

TEST_F(Reader, LineDirectiveRenumbersAndRenames) {
  // The number given applies to the line after the directive.
  const Result numbered = ReadText("#line 100\n@", kInit);
  EXPECT_EQ(numbered.error,
            "Preprocessor Error: Initialization String, line 100: Invalid character");

  // Whatever follows the closing quote is ignored, including a comment opener, which would
  // otherwise swallow b.
  const Result named = ReadText("a\n#line 7 \"other.tvr\" rest /* ignored\nb\n@", kInit);
  EXPECT_EQ(named.tokens, (std::vector<Tok>{{"a", kInit, 1}, {"b", "other.tvr", 7}}));
  EXPECT_EQ(named.error, "Preprocessor Error: other.tvr, line 8: Invalid character");

  // Without a closing quote the number is still used but the name is not.
  const Result unclosed = ReadText("#line 7 \"other.tvr\nb", kInit);
  EXPECT_EQ(unclosed.tokens, (std::vector<Tok>{{"b", kInit, 7}}));

  // The directive works only at the start of a line. Elsewhere it is passed on as a token, and the
  // line number stays as it was.
  const Result midline = ReadText("x #line 5", kInit);
  EXPECT_EQ(midline.tokens,
            (std::vector<Tok>{{"x", kInit, 1}, {"603", kInit, 1}, {"5", kInit, 1}}));

  for (const char* bad : {"#line", "#line x", "#line -1", "#line \"f\" 3"}) {
    const Result r = ReadText(std::string("a\n") + bad, kInit);
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_EQ(r.error, "Preprocessor Error: Initialization String, line 2: Syntax error in #line "
                       "directive.") << bad;
  }
}

TEST_F(Reader, IncludeSearchOrder) {
  Write("main/lib.tvr", "main_lib");
  Write("main/sub/deep.tvr", "main_sub_deep");
  Write("p1/lib.tvr", "p1_lib");
  Write("p2/lib.tvr", "p2_lib");
  Write("p2/only2.tvr", "p2_only2");
  const std::string absolute = Write("elsewhere/abs.tvr", "abs");
  // A folder with a script's name, to see what happens when the search finds something that cannot
  // be read as a file.
  fs::create_directories(dir_ / "p1/folder.tvr");
  // Spaces, tabs, empty entries and a trailing slash are all put in on purpose; only p1 and p2, in
  // that order, should remain.
  table_.search_path = " " + Path("p1") + " , ,\t" + Path("p2") + "/ ";

  // A quoted name is tried beside the including file before the search path, while a name in angle
  // brackets uses the path alone. So "lib.tvr" gives main_lib but <lib.tvr> gives p1_lib, and
  // sub/deep.tvr, which exists only under main, is not found in brackets. Full paths skip the
  // search and report the system's reason. The opt form forgives a missing file.
  const struct {
    std::string directive;
    std::vector<std::string> texts;
    std::string error;  // after "Preprocessor Error: <main>, line 1: "
  } cases[] = {
      {"include \"lib.tvr\"", {"main_lib"}, ""},
      {"#include \"lib.tvr\"", {"main_lib"}, ""},
      {"include <lib.tvr>", {"p1_lib"}, ""},
      {"#includeopt <lib.tvr>", {"p1_lib"}, ""},
      {"include \"only2.tvr\"", {"p2_only2"}, ""},
      {"include \"sub/deep.tvr\" trailing words", {"main_sub_deep"}, ""},
      {"include <sub/deep.tvr>", {}, "Unable to open included file: sub/deep.tvr"},
      {"include \"" + absolute + "\"", {"abs"}, ""},
      {"includeopt \"missing.tvr\"", {}, ""},
      {"includeopt <" + Path("gone.tvr") + ">", {}, ""},
      {"include \"missing.tvr\"", {}, "Unable to open included file: missing.tvr"},
      {"include <" + Path("gone.tvr") + ">",
       {}, "Unable to open included file: " + Path("gone.tvr") + " (No such file or directory)"},
      {"include <folder.tvr>", {}, "Unable to open included file: folder.tvr (Is a directory)"},
      {"include lib.tvr", {}, "Syntax error in include directive."},
      {"include \"lib.tvr", {}, "Syntax error in include directive."},
      {"include <lib.tvr", {}, "Syntax error in include directive."},
      {"include", {}, "Syntax error in include directive."},
  };
  for (const auto& c : cases) {
    const std::string main = Write("main/main.tvr", c.directive + "\nafter");
    const Result r = ReadFile(main);
    std::vector<std::string> texts;
    for (const auto& t : r.tokens) texts.push_back(t.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << c.directive << ": " << r.error;
      // Removes the token after the directive, leaving just what the include brought in. On an
      // error reading stops before that token, so there is nothing to remove.
      texts.pop_back();
      // Shows that reading returned to the main file with its own name and line number.
      EXPECT_EQ(r.tokens.back(), (Tok{"after", main, 2})) << c.directive;
    } else {
      EXPECT_EQ(r.error, "Preprocessor Error: " + main + ", line 1: " + c.error) << c.directive;
    }
    EXPECT_EQ(texts, c.texts) << c.directive;
  }
}

TEST_F(Reader, IncludedTokensAndErrorsNameTheirOwnSource) {
  const std::string lib = Write("lib.tvr", "\nfrom_lib\n@");
  const std::string main = Write("main.tvr", "first\ninclude \"lib.tvr\"\nlast");
  const Result r = ReadFile(main);
  // The error inside the included file ends the outer read as well, so "last" never appears.
  EXPECT_EQ(r.tokens, (std::vector<Tok>{{"first", main, 1}, {"from_lib", lib, 2}}));
  EXPECT_EQ(r.error, "Preprocessor Error: " + lib + ", line 3: Invalid character");
}

TEST_F(Reader, QuotedIncludeFromATextSearchesTheFolderOfItsLabel) {
  const std::string lib = Write("lib.tvr", "x");
  // No file with this label exists; only its folder is used.
  const Result r = ReadText("include \"lib.tvr\"\ny", Path("init"));
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.tokens, (std::vector<Tok>{{"x", lib, 1}, {"y", Path("init"), 2}}));

  // The folder of "/init" is the root itself, which must not be reduced to an empty name. Whether
  // the whole file can be split into tokens does not matter, so only the source of the first token
  // is checked.
  const Result root = ReadText("includeopt \"etc/passwd\"", "/init");
  ASSERT_FALSE(root.tokens.empty()) << "a name in the root folder searches the root";
  EXPECT_EQ(root.tokens.front().source, "/etc/passwd");
}

TEST_F(Reader, IncludeNestingIsBounded) {
  const std::string self = Write("self.tvr", "x\ninclude \"self.tvr\"\n");
  const Result r = ReadFile(self);
  EXPECT_FALSE(r.ok);
  // Each file read adds one x: the outermost file and 32 nested ones give 33. The include in the
  // last of them is refused.
  EXPECT_EQ(r.tokens.size(), size_t{kMaxIncludeDepth + 1}) << "each level up to the bound is read";
  EXPECT_EQ(r.error, "Preprocessor Error: " + self +
                         ", line 2: Include nesting deeper than 32 levels: self.tvr");

  const std::string a = Write("a.tvr", "includeopt \"b.tvr\"");
  Write("b.tvr", "includeopt \"a.tvr\"");
  // The files alternate, so a.tvr is read at even depths, including 32, and its include of b.tvr
  // is the one refused. The opt form excuses a missing file but not the nesting limit.
  const Result ring = ReadFile(a);
  EXPECT_EQ(ring.error,
            "Preprocessor Error: " + a + ", line 1: Include nesting deeper than 32 levels: b.tvr");
}

TEST_F(Reader, CommentsRunAcrossLinesButMustEnd) {
  const Result closed = ReadText("a /* one\n two */ b /* three */ c\n/* four\n\n*/d", kInit);
  EXPECT_TRUE(closed.ok) << closed.error;
  EXPECT_EQ(closed.tokens, (std::vector<Tok>{{"a", kInit, 1}, {"b", kInit, 2}, {"c", kInit, 2},
                                             {"d", kInit, 5}}));

  const std::string path = Write("open.tvr", "a\n/* one\n*/ b /* two\\\nstill\n\nc();\n");
  const Result open = ReadFile(path);
  EXPECT_FALSE(open.ok);
  EXPECT_EQ(open.tokens, (std::vector<Tok>{{"a", path, 1}, {"b", path, 3}}));
  EXPECT_EQ(open.error,
            "Preprocessor Error: " + path + ", line 3: Ended in the middle of a comment.");

  const Result text = ReadText("x\n\n/*", kInit);
  EXPECT_EQ(text.error,
            "Preprocessor Error: Initialization String, line 3: Ended in the middle of a comment.");
}

TEST_F(Reader, ReadFailureIsAGeneralError) {
  const Result r = ReadText("include \"/proc/self/mem\"", kInit);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Preprocessor Error: General.  Last line read:/proc/self/mem, line 0: ");
}

TEST_F(Reader, WithoutATableTokensCarryNoPosition) {
  SourceReader reader(nullptr);
  std::unique_ptr<Token> head;
  TokenTail tail = &head;
  std::string error;
  EXPECT_FALSE(reader.ReadTextTokens(tail, error, "int f(\n@", "Expression String"));
  EXPECT_EQ(error, "Preprocessor Error: Invalid character");
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->code, 302);
  // A keyword is identified by its code alone, whereas the identifier f after it keeps its text.
  EXPECT_EQ(head->text, "");
  EXPECT_EQ(head->file, 0);
  EXPECT_EQ(head->line, 0u);
  EXPECT_EQ(head->next->text, "f");
}

TEST_F(Reader, OpenFindsAlongTheSearchPathOnly) {
  const std::string lib = Write("p/lib.tvr", "");
  table_.search_path = Path("p");
  std::string error;
  SourceReader missing(&table_);
  EXPECT_FALSE(missing.Open("none.tvr", error));
  // The empty text lets the caller tell "not found along the path" from a failure reported by the
  // system.
  EXPECT_EQ(error, "") << "a failed search has no system text";

  SourceReader found(&table_);
  ASSERT_TRUE(found.Open("lib.tvr", error));
  EXPECT_FALSE(found.Open("lib.tvr", error)) << "a reader opens one file";
  std::string name;
  // The file that was opened has number 1, so the failed search before it did not use up a number.
  ASSERT_TRUE(table_.GetName(1, name));
  EXPECT_EQ(name, lib);
}

TEST(SourceFileTable, NumbersNamesFromOne) {
  SourceFileTable table;
  std::string name = "unchanged";
  EXPECT_FALSE(table.GetName(0, name));
  EXPECT_EQ(table.Add("first"), 1);
  EXPECT_EQ(table.Add("second"), 2);
  // Adding the same name again gives a new number; entries are not merged.
  EXPECT_EQ(table.Add("first"), 3);
  table.search_path = "a,b";
  SourceFileTable copy;
  copy.CopyFrom(table);
  // In a table with entries, number 0 stands for the first one, though an empty table refuses it.
  // Numbers outside the table leave the caller's string as it was, which is why the name is reset
  // before every lookup.
  const struct {
    int32_t number;
    bool ok;
    const char* name;
  } cases[] = {{0, true, "first"}, {1, true, "first"}, {2, true, "second"}, {3, true, "first"},
               {4, false, "unchanged"}, {-1, false, "unchanged"}};
  for (const auto& c : cases) {
    name = "unchanged";
    EXPECT_EQ(copy.GetName(c.number, name), c.ok) << c.number;
    EXPECT_EQ(name, c.name) << c.number;
  }
  EXPECT_EQ(copy.search_path, "a,b");
}

}  // namespace
}  // namespace tovra
