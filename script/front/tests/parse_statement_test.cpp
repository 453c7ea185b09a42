/*
 * Checks how whole scripts become statement trees, or fail with a message that names a source and
 * line. Most tests pass an empty path to ParseScript, so that only the initialization text is
 * parsed. The parameterized suites compare the printed root block or the complete message, while
 * the ScriptFile tests write real files to see how the two sources combine and how each is named.
 * Positions in the tree hold file numbers, which the SourceFileTable given to ParseScript turns
 * back into names.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "script/front/script_parser.h"
#include "script/front/tests/tree_printer.h"
#include "test_support/temp_dir.h"

namespace tovra {
namespace {

// A script and its printed tree. The outermost braces in the expected text are the root block that
// wraps every script, even one with a single statement.
struct StatementCase {
  const char* text;
  const char* tree;  // the script's block
};
void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.text; }

class StatementForm : public testing::TestWithParam<StatementCase> {};

TEST_P(StatementForm, ParsesToTree) {
  SourceFileTable table;
  ScriptParser parser;
  std::string error;
  // The empty path means there is no file to read, only the text.
  const auto script = parser.ParseScript("", GetParam().text, error, &table);
  ASSERT_TRUE(script) << error;
  EXPECT_EQ(PrintStmt(script.get()), GetParam().tree);
  EXPECT_EQ(script->line, 0u);  // the whole script has no position
}

// A dash marks an absent part, such as a missing else or an empty block. An else belongs to the
// nearest if, so in the nested case the outer if prints a dash. Commas in a definition separate
// variables, whereas in a for header they build a comma expression. A parameter default is turned
// into a constant of the parameter's type, so string b = 1 prints "1", but a variable keeps its
// initializer as an expression. A function without a return type is void, and catch () means the
// same as catch (...).
INSTANTIATE_TEST_SUITE_P(Forms, StatementForm, testing::Values(
    StatementCase{"{ }", "{ { - } }"},
    StatementCase{"{ a; { } ; }", "{ { (expr a) { - } ; } }"},
    StatementCase{";", "{ ; }"},
    StatementCase{"if (a) b; else c;", "{ (if a (expr b) (expr c)) }"},
    StatementCase{"if (a) if (b) c; else d;", "{ (if a (if b (expr c) (expr d)) -) }"},
    StatementCase{"while (a, b) a--;", "{ (while (, a b) (expr (d a))) }"},
    StatementCase{"do x++; while (x < 3);", "{ (do (expr (i x)) (< x 3)) }"},
    StatementCase{"for (;;) {}", "{ (for - - - { - }) }"},
    StatementCase{"for (i = 0, j = 1; i < 3; i++) x;",
                  "{ (for (, (a i 0) (a j 1)) (< i 3) (i i) (expr x)) }"},
    StatementCase{"break; continue;", "{ (break) (continue) }"},
    StatementCase{"return; return 1, 2;", "{ (return -) (return (, 1 2)) }"},
    StatementCase{"exit; exit 3;", "{ (exit -) (exit 3) }"},
    StatementCase{"subshell x; subshellasync { y; }",
                  "{ (subshell (expr x)) (subshellasync { (expr y) }) }"},
    StatementCase{"try x; catch (...) y; catch (string s) z; catch () w; catch (int) v;",
                  "{ (try (expr x) (catch ... - (expr y)) (catch string s (expr z)) "
                  "(catch ... - (expr w)) (catch int - (expr v))) }"},
    StatementCase{"function f() {}", "{ (function void f () { - }) }"},
    StatementCase{"function array of int g(int a, string b = 1) return a;",
                  "{ (function array of int g (int a string b=\"1\") (return a)) }"},
    StatementCase{"undefine a[1]; undefine b;", "{ (undefine (index a 1)) (undefine b) }"},
    StatementCase{"int a, b = 2, c;", "{ (define int a b=2 c) }"},
    StatementCase{"map of string m = [\"k\" => \"v\"], n = m;",
                  "{ (define map of string m=[\"k\"=>\"v\"] n=m) }"},
    StatementCase{"int a = b = 1;", "{ (define int a=(a b 1)) }"},
    StatementCase{"throw; throw x;", "{ (expr (throw)) (expr (throw x)) }"},
    StatementCase{"(string) 5;", "{ (expr (cast string 5)) }"}));

// Where the script ends in place of a statement, the statement is absent.
INSTANTIATE_TEST_SUITE_P(EndOfScript, StatementForm, testing::Values(
    StatementCase{"if (a)", "{ (if a - -) }"},
    StatementCase{"if (a) x; else", "{ (if a (expr x) -) }"},
    StatementCase{"while (a)", "{ (while a -) }"},
    StatementCase{"for (;;)", "{ (for - - - -) }"},
    StatementCase{"subshell", "{ (subshell -) }"},
    StatementCase{"try x; catch (...)", "{ (try (expr x) (catch ... - -)) }"},
    StatementCase{"function f()", "{ (function void f () -) }"}));

struct StatementErrorCase {
  const char* text;
  const char* error;  // after the position of line 1
};
void PrintTo(const StatementErrorCase& c, std::ostream* os) { *os << c.text; }

class StatementError : public testing::TestWithParam<StatementErrorCase> {};

TEST_P(StatementError, FailsWithPositionedMessage) {
  SourceFileTable table;
  ScriptParser parser;
  std::string error;
  EXPECT_FALSE(parser.ParseScript("", GetParam().text, error, &table));
  // The whole prefix is fixed because every text in the table is a single line of initialization
  // text.
  EXPECT_EQ(error, std::string("Syntax Error: Initialization String, line 1: ") + GetParam().error);
}

// The end of the script may stand in for a statement, but not for a semicolon or a parenthesis, so
// "if (a)" parses while "break" fails. Punctuation counts: the message for an unclosed if ends
// without a period, the one for while with it. void may be a return type but not a catch type. A
// parameter default must be computable while parsing, so a variable is refused. An include that
// does not begin its line reaches the parser and is rejected as an ordinary token.
INSTANTIATE_TEST_SUITE_P(Messages, StatementError, testing::Values(
    StatementErrorCase{"{ x;", "Missing '}'."},
    StatementErrorCase{"if x;", "Expecting \"(\" to follow \"if\""},
    StatementErrorCase{"if (x y;", "Missing \")\""},
    StatementErrorCase{"while x;", "Expecting \"(\" to follow \"while\""},
    StatementErrorCase{"while (x y;", "Missing \")\"."},
    StatementErrorCase{"do x; until (y);", "Expecting \"while\" to follow \"do\" clause."},
    StatementErrorCase{"do", "Expecting \"while\" to follow \"do\" clause."},
    StatementErrorCase{"do x; while y;", "Expecting \"(\" to follow \"while\""},
    StatementErrorCase{"do x; while (y;", "Missing \")\"."},
    StatementErrorCase{"do x++; while (x < 3)", "Missing \";\"."},
    StatementErrorCase{"for x;", "Expecting \"(\" to follow \"for\""},
    StatementErrorCase{"for (i = 0; i < 3)", "Missing \";\"."},
    StatementErrorCase{"for (i = 0 i)", "Missing \";\"."},
    StatementErrorCase{"for (;; i++ x", "Missing \")\"."},
    StatementErrorCase{"break", "Missing \";\"."},
    StatementErrorCase{"continue x;", "Missing \";\"."},
    StatementErrorCase{"return 1", "Missing \";\"."},
    StatementErrorCase{"return", "Missing \";\"."},
    StatementErrorCase{"exit 1 2;", "Missing \";\"."},
    StatementErrorCase{"try x;", "\"try\" command without \"catch\" handler."},
    StatementErrorCase{"try", "\"try\" command without \"catch\" handler."},
    StatementErrorCase{"try x; catch x;", "Expecting \"(\" to follow \"catch\""},
    StatementErrorCase{"try x; catch (void v) y;", "Missing or invalid type name in \"catch\" clause."},
    StatementErrorCase{"try x; catch (v) y;", "Missing or invalid type name in \"catch\" clause."},
    StatementErrorCase{"try x; catch (", "Missing or invalid type name in \"catch\" clause."},
    StatementErrorCase{"try x; catch (int 5) y;", "Invalid \"catch\" clause."},
    StatementErrorCase{"try x; catch (int v y;", "Invalid \"catch\" clause."},
    StatementErrorCase{"try x; catch (... v) y;", "Invalid \"catch\" clause."},
    StatementErrorCase{"function", "Unexpected end of script while reading function definition."},
    StatementErrorCase{"function int", "Unexpected end of script while reading function definition."},
    StatementErrorCase{"function 5() {}", "Missing or invalid function name."},
    StatementErrorCase{"function int int() {}", "Missing or invalid function name."},
    StatementErrorCase{"function f;", "Missing '(' while reading function definition."},
    StatementErrorCase{"function f", "Missing '(' while reading function definition."},
    StatementErrorCase{"function f(int a;", "Missing ')' while reading function definition."},
    StatementErrorCase{"function f(int a = b) {}",
                       "Error in argument list - unable to evaluate default value."},
    StatementErrorCase{"undefine 5;", "undefine command not followed by an l-value"},
    StatementErrorCase{"undefine x", "Missing \";\"."},
    StatementErrorCase{"int 5;", "Error parsing definition - expecting an identifier."},
    StatementErrorCase{"int;", "Error parsing definition - expecting an identifier."},
    StatementErrorCase{"int a b;", "Error parsing definition."},
    StatementErrorCase{"int a = 1", "Error parsing definition."},
    StatementErrorCase{"x = 1", "Missing \";\"."},
    StatementErrorCase{"a & b;", "Missing \";\"."},
    StatementErrorCase{"else x;", "Unexpected token encountered while parsing expression."},
    StatementErrorCase{"catch (x);", "Unexpected token encountered while parsing expression."},
    StatementErrorCase{"switch (x);", "Unexpected token encountered while parsing expression."},
    StatementErrorCase{"x; include y;", "Unexpected token encountered while parsing expression."},
    StatementErrorCase{"of x;", "Unexpected token encountered while parsing expression."}));

// The script ends right after the parenthesis, and this message comes without the usual prefix,
// source or line. Comparing it whole guards that difference from the rows above, where a token is
// still left.
TEST(StatementError, ArgumentListAtTheEndHasNoPosition) {
  SourceFileTable table;
  ScriptParser parser;
  std::string error;
  EXPECT_FALSE(parser.ParseScript("", "function f(", error, &table));
  EXPECT_EQ(error, "Error in argument list.");
}

TEST(StatementError, StatementsNameTheirFirstTokenAndExpressionsTheirOwn) {
  SourceFileTable table;
  ScriptParser parser;
  std::string error;
  EXPECT_FALSE(parser.ParseScript("", "x = 1;\nif (x\n  y;", error, &table));
  EXPECT_EQ(error, "Syntax Error: Initialization String, line 2: Missing \")\"");
  EXPECT_FALSE(parser.ParseScript("", "x = 1 +\n\n  ;", error, &table));
  EXPECT_EQ(error,
            "Syntax Error: Initialization String, line 3: "
            "Unexpected token encountered while parsing expression.");
}

// googletest builds a new fixture object for each test, so every test has its own folder and file
// names may repeat between them.
class ScriptFile : public testing::Test {
 protected:
  // Returns the full path, which tests use both to open the file and to build the expected
  // message.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ / name;
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the parser opens the file.
    std::ofstream(path) << text;
    return path;
  }
  test::TempDir folder_;
};

// Both sources end up in a single root block, the initialization text first, so a script file can
// use variables defined there.
TEST_F(ScriptFile, InitializationTextComesFirstInOneBlock) {
  const std::string path = Write("main.tvr", "Print(x);\n");
  SourceFileTable table;
  ScriptParser parser;
  std::string error;
  const auto script = parser.ParseScript(path, "int x = 5;", error, &table);
  ASSERT_TRUE(script) << error;
  EXPECT_EQ(PrintStmt(script.get()), "{ (define int x=5) (expr (call Print x)) }");
  // The second statement of the block is the first one from the file.
  const StmtNode& call = *script->items->next->statement;
  std::string source;
  ASSERT_TRUE(table.GetName(call.file, source));
  EXPECT_EQ(source, path);
  EXPECT_EQ(call.line, 1u);
}

TEST_F(ScriptFile, ErrorsNameTheFileAndLine) {
  const std::string path = Write("bad.tvr", "a = 1;\n\nb = 2\n");
  SourceFileTable table;
  ScriptParser parser;
  std::string error;
  EXPECT_FALSE(parser.ParseScript(path, "a = 0;", error, &table));
  EXPECT_EQ(error, "Syntax Error: " + path + ", line 3: Missing \";\".");
}

TEST_F(ScriptFile, OnlyCommentsGiveNoTreeAndNoError) {
  const std::string path = Write("empty.tvr", "// nothing\n/* still\n nothing */\n");
  SourceFileTable table;
  ScriptParser parser;
  // Starts with old text to show that the parser clears the string itself.
  std::string error = "stale";
  // A null result alone does not mean failure: a script with no tokens also gives no tree. Callers
  // have to look at the error text to tell the two apart.
  EXPECT_FALSE(parser.ParseScript(path, "", error, &table));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(parser.ParseScript("", "", error, &table));
  EXPECT_EQ(error, "");
}

TEST_F(ScriptFile, MissingFileIsNamedAsGiven) {
  SourceFileTable table;
  // With a search path, a relative name is looked for in its folders. When none has it there is no
  // single system error to quote, so the message ends after the name.
  table.search_path = folder_.path();
  ScriptParser parser;
  std::string error;
  EXPECT_FALSE(parser.ParseScript("nope.tvr", "", error, &table));
  EXPECT_EQ(error, "Unable to open file: nope.tvr");

  SourceFileTable unsearched;
  // A full path is tried directly, so the reason given by the system follows the name in
  // parentheses.
  const std::string absent = folder_ / "absent.tvr";
  EXPECT_FALSE(parser.ParseScript(absent, "", error, &unsearched));
  EXPECT_EQ(error, "Unable to open file: " + absent + " (No such file or directory)");
}

// A failure while reading tokens keeps its own "Preprocessor Error" prefix and is not wrapped as a
// syntax error. The valid first line does not yield a partial tree.
TEST_F(ScriptFile, ReaderErrorsPassThrough) {
  SourceFileTable table;
  ScriptParser parser;
  std::string error;
  EXPECT_FALSE(parser.ParseScript("", "x = 1;\ny = 0x;", error, &table));
  EXPECT_EQ(error,
            "Preprocessor Error: Initialization String, line 2: "
            "Hexadecimal prefix (0x) not followed by digits.");
}

TEST(ParseStatement, NoTokenIsNoStatement) {
  ScriptParser parser;
  // Begins with a real node so that the test can tell a cleared result from one that was never
  // touched.
  std::unique_ptr<StmtNode> statement = std::make_unique<StmtNode>();
  const Token* next = nullptr;
  std::string error;
  // Having no token counts as success with an empty result. This agrees with the forms above in
  // which a body is absent at the end of the script.
  EXPECT_TRUE(parser.ParseStatement(nullptr, statement, next, error));
  EXPECT_FALSE(statement);
}

}  // namespace
}  // namespace tovra
