/*
 * Checks how expression text becomes a tree by comparing a compact printed form of that tree with
 * an expected string. ParseExpressionText must use up its whole text, while ParseExpression takes
 * a level and may stop early, handing back the first token it did not use. Precedence, constants
 * and messages are tables of cases that share a few parameterized bodies, so a new case is usually
 * one more row. The remaining tests read the nodes directly for what the printed form does not
 * show, such as argument counts and positions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "script/front/script_parser.h"
#include "script/front/tests/token_list.h"
#include "script/front/tests/tree_printer.h"

namespace tovra {
namespace {

struct ShapeCase {
  const char* text;
  const char* tree;
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ShapeCase. A failing row is then shown by its script text instead of a dump of the struct's
// bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.text; }

class ExpressionShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(ExpressionShape, ParsesToTree) {
  ScriptParser parser;
  std::string error;
  const auto node = parser.ParseExpressionText(GetParam().text, error);
  // Has to be an ASSERT, since the next line reads the node.
  ASSERT_TRUE(node) << error;
  EXPECT_EQ(PrintExpr(node.get()), GetParam().tree);
  // A successful parse must leave the error text empty, not just return a tree.
  EXPECT_EQ(error, "");
}

// Each row fixes grouping by nesting. Binary operators group to the left, so a - b + c is (+ (- a
// b) c), while assignment and ?: group to the right, as in (a x (a y 3)). The middle of ?: takes a
// full comma expression. Unary operators bind tighter than comparison, so "not a == b" negates
// only a. Adjacent strings join before + is applied, and 010 is octal, giving 8.
INSTANTIATE_TEST_SUITE_P(Precedence, ExpressionShape, testing::Values(
    ShapeCase{"x = y = 3", "(a x (a y 3))"},
    ShapeCase{"x += y -= 1", "(P x (M y 1))"},
    ShapeCase{"x = c ? 1 : 2", "(a x (? c 1 2))"},
    ShapeCase{"a - b - c", "(- (- a b) c)"},
    ShapeCase{"a - b + c", "(+ (- a b) c)"},
    ShapeCase{"a % b / c * d", "(* (/ (% a b) c) d)"},
    ShapeCase{"a + b * c", "(+ a (* b c))"},
    ShapeCase{"a * b + c * d", "(+ (* a b) (* c d))"},
    ShapeCase{"a < b + c", "(< a (+ b c))"},
    ShapeCase{"a <= b >= c > d", "(> (g (l a b) c) d)"},
    ShapeCase{"a == b < c", "(e a (< b c))"},
    ShapeCase{"a != b == c", "(e (n a b) c)"},
    ShapeCase{"a && b == c", "(& a (e b c))"},
    ShapeCase{"a || b && c", "(| a (& b c))"},
    ShapeCase{"a or b and c or d", "(| (| a (& b c)) d)"},
    ShapeCase{"a || b ? c : d", "(? (| a b) c d)"},
    ShapeCase{"x ? y : z ? u : v", "(? x y (? z u v))"},
    ShapeCase{"c ? x = 1, 2 : y", "(? c (, (a x 1) 2) y)"},
    ShapeCase{"1, 2, 3", "(, (, 1 2) 3)"},
    ShapeCase{"x = 1, y = 2", "(, (a x 1) (a y 2))"},
    ShapeCase{"throw x = 1", "(throw (a x 1))"},
    ShapeCase{"-x++", "(m (i x))"},
    ShapeCase{"-a * b", "(* (m a) b)"},
    ShapeCase{"a + -b", "(+ a (m b))"},
    ShapeCase{"- - 5", "(m (m 5))"},
    ShapeCase{"!!x", "(! (! x))"},
    ShapeCase{"not a == b", "(e (! a) b)"},
    ShapeCase{"--x", "(D x)"},
    ShapeCase{"++a[1]", "(I (index a 1))"},
    ShapeCase{"a[1][2]--", "(d (index (index a 1) 2))"},
    ShapeCase{"(string) 5", "(cast string 5)"},
    ShapeCase{"(int)(string) x + 1", "(+ (cast int (cast string x)) 1)"},
    ShapeCase{"(array of map of string) x", "(cast array of map of string x)"},
    ShapeCase{"(a + b) * c", "(* (+ a b) c)"},
    ShapeCase{"(a)[i + 1]", "(index a (+ i 1))"},
    ShapeCase{"f()", "(call f)"},
    ShapeCase{"f(1, g(2), x = 3)", "(call f 1 (call g 2) (a x 3))"},
    ShapeCase{"f(1)[2][k]", "(index (index (call f 1) 2) k)"},
    ShapeCase{"\"ab\" \"cd\" + 'e'", "(+ \"abcd\" \"e\")"},
    ShapeCase{"0x10 + 010 + 7", "(+ (+ 16 8) 7)"}));

// A call counts its arguments as they are parsed, each call its own.
TEST(CallArguments, ACallKnowsHowManyItHas) {
  ScriptParser parser;
  std::string error;
  // The outer call has four arguments: 1, g(2), h() and x = 3. The 2 inside g must not be added to
  // the outer count.
  const auto outer = parser.ParseExpressionText("f(1, g(2), h(), x = 3)", error);
  ASSERT_TRUE(outer) << error;
  EXPECT_EQ(outer->argument_count, 4u);
  // Arguments form a linked list, so the node after the first is g(2) and the one after that is
  // h(), with no arguments of its own.
  const ExprItem* second = outer->arguments->next.get();
  EXPECT_EQ(second->expression->argument_count, 1u);
  EXPECT_EQ(second->next->expression->argument_count, 0u);
}

// Entries are evaluated while parsing: 1 + 2 is stored as 3 and (string) 4 as "4". A gap between
// commas keeps its place, as in {1,,2}, but a comma before the closing bracket adds no entry, so
// {1,} equals {1}. When a map key is repeated the later value wins.
INSTANTIATE_TEST_SUITE_P(Constants, ExpressionShape, testing::Values(
    ShapeCase{"{1, {2, 3}, [\"k\" => \"v\"]}", "{1,{2,3},[\"k\"=>\"v\"]}"},
    ShapeCase{"{1,,2}", "{1,,2}"},
    ShapeCase{"{,1}", "{,1}"},
    ShapeCase{"{1,}", "{1}"},
    ShapeCase{"{,}", "{}"},
    ShapeCase{"{}", "{}"},
    ShapeCase{"{1 + 2, -3, (string) 4}", "{3,-3,\"4\"}"},
    ShapeCase{"[]", "[]"},
    ShapeCase{"[\"a\" \"b\" => 1,]", "[\"ab\"=>1]"},
    ShapeCase{"[\"k\" => 1, \"k\" => 2]", "[\"k\"=>2]"},
    ShapeCase{"[\"k\" => {1, 2}]", "[\"k\"=>{1,2}]"}));

struct ErrorCase {
  const char* text;
  const char* error;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.text; }

class ExpressionError : public testing::TestWithParam<ErrorCase> {};

// Expression texts carry no positions, so the messages stand alone.
TEST_P(ExpressionError, FailsWithMessage) {
  ScriptParser parser;
  std::string error;
  // Failure is a null result. The message is compared whole, so its wording and punctuation are
  // part of what callers see.
  EXPECT_FALSE(parser.ParseExpressionText(GetParam().text, error));
  EXPECT_EQ(error, GetParam().error);
}

// Extra tokens are reported when a complete expression is followed by something that cannot
// continue it; & and | fall here because the parser does not treat them as operators. The left
// side of an assignment is parsed first and judged afterwards, which is why a + 1 += 2 complains
// about the l-value. There is no unary plus. Running out of text right after "f(" has its own
// message, unlike running out after an operand, which is a missing parenthesis.
INSTANTIATE_TEST_SUITE_P(Messages, ExpressionError, testing::Values(
    ErrorCase{"", "Syntax Error: unexpected end of script."},
    ErrorCase{"a +", "Syntax Error: unexpected end of script."},
    ErrorCase{"throw", "Syntax Error: unexpected end of script."},
    ErrorCase{"a b", "Extra tokens after expression."},
    ErrorCase{"a & b", "Extra tokens after expression."},
    ErrorCase{"a | b", "Extra tokens after expression."},
    ErrorCase{"a => b", "Extra tokens after expression."},
    ErrorCase{"+a", "Unexpected token encountered while parsing expression."},
    ErrorCase{"else", "Unexpected token encountered while parsing expression."},
    ErrorCase{"switch", "Unexpected token encountered while parsing expression."},
    ErrorCase{"5++", "Argument of \"++\" is not an l-value."},
    ErrorCase{"++5", "Argument of \"++\" is not an l-value."},
    ErrorCase{"--f()", "Argument of \"--\" is not an l-value."},
    ErrorCase{"f() = 1", "Left side of assignment is not an l-value"},
    ErrorCase{"a + 1 += 2", "Left side of assignment is not an l-value"},
    ErrorCase{"a ? b", "Missing ':' from conditional expression"},
    ErrorCase{"(a", "Missing ')'."},
    ErrorCase{"(int 5", "Missing ')'."},
    ErrorCase{"f(a", "Missing ')'."},
    ErrorCase{"f(a,)", "Unexpected token encountered while parsing expression."},
    ErrorCase{"f(", "Unexpected end of script in function call."},
    ErrorCase{"a[1", "Missing ']'."},
    ErrorCase{"(array of) x", "\"array of\" is not followed by a valid type name."},
    ErrorCase{"(map of 5) x", "\"map of\" is not followed by a valid type name."},
    ErrorCase{"{x}", "Error in constant array - unable to evaluate entry."},
    ErrorCase{"{1 2}", "Error in constant array - expecting \",\"."},
    ErrorCase{"{1", "Unexpected end of script in constant array."},
    ErrorCase{"{", "Unexpected end of script in constant array."},
    ErrorCase{"[1 => 2]", "Error in constant map - expecting string constant key."},
    ErrorCase{"[,]", "Error in constant map - expecting string constant key."},
    ErrorCase{"[\"k\" 1]", "Error in constant map - expecting \"=>\"."},
    ErrorCase{"[\"k\" => x]", "Error in constant map - unable to evaluate entry."},
    ErrorCase{"[\"k\" => 1 \"j\"]", "Error in constant map - expecting \",\"."},
    ErrorCase{"[\"k\"", "Unexpected end of script in constant map."},
    ErrorCase{"[\"k\" => 1,", "Unexpected end of script in constant map."}));

// A parse that starts at one rung of the precedence ladder. Level 0 binds tightest and level 10,
// the comma, loosest.
struct LevelCase {
  int level;
  const char* text;
  const char* tree;
  int32_t stop;  // the code of the first token left over; 0: none left
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.text; }

class ExpressionLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(ExpressionLevel, StopsAtOperatorsOfLowerLevels) {
  // Keeps the token list alive for the whole test, because next is a plain pointer into it.
  const auto tokens = Tokens(GetParam().text);
  ScriptParser parser;
  std::unique_ptr<ExprNode> node;
  const Token* next = nullptr;
  std::string error;
  ASSERT_TRUE(parser.ParseExpression(GetParam().level, tokens.get(), node, next, error)) << error;
  EXPECT_EQ(PrintExpr(node.get()), GetParam().tree);
  // A null next means every token was used, which the table writes as 0.
  EXPECT_EQ(next ? next->code : 0, GetParam().stop);
}

// Each text goes on with an operator that belongs to a looser level than the one asked for, so the
// parse must stop right before it. At level 2, a * b + c yields (* a b) and leaves the plus. Level
// 10 accepts every operator, so only a stray closing parenthesis can stop it there.
INSTANTIATE_TEST_SUITE_P(Levels, ExpressionLevel, testing::Values(
    LevelCase{0, "a[1]++", "(index a 1)", tk_increment},
    LevelCase{1, "-a * b", "(m a)", tk_times},
    LevelCase{2, "a * b + c", "(* a b)", tk_plus},
    LevelCase{3, "a + b < c", "(+ a b)", tk_less},
    LevelCase{4, "a < b == c", "(< a b)", tk_equal},
    LevelCase{5, "a == b && c", "(e a b)", tk_and},
    LevelCase{6, "a && b || c", "(& a b)", tk_or},
    LevelCase{7, "a || b ? c : d", "(| a b)", tk_question},
    LevelCase{8, "a ? b : c = d", "(? a b c)", tk_assign},
    LevelCase{9, "a = b, c", "(a a b)", tk_comma},
    LevelCase{10, "a = b, c)", "(, (a a b) c)", tk_rparen}));

// A plain TEST can share this name because the parameterized suite is registered with its prefix,
// as Levels/ExpressionLevel.
TEST(ExpressionLevel, LevelOutsideTheLadderIsAnInternalError) {
  const auto tokens = Tokens("a");
  ScriptParser parser;
  // The nearest values outside the valid range of 0 to 10.
  for (int level : {-1, 11}) {
    std::unique_ptr<ExprNode> node;
    const Token* next = nullptr;
    std::string error;
    EXPECT_FALSE(parser.ParseExpression(level, tokens.get(), node, next, error));
    EXPECT_EQ(error, "Unexpected error while parsing expression.");
  }
}

// Arguments are parsed at the assignment level, so a bare comma separates them instead of acting
// as an operator. The parenthesized (e, f) is therefore one argument holding a comma expression.
// The closing parenthesis is left for the caller to check and consume.
TEST(CallArguments, ListsAssignmentsUpToTheFirstOtherToken) {
  const auto tokens = Tokens("a = 1, b ? c : d, (e, f) ) g");
  ScriptParser parser;
  std::unique_ptr<ExprItem> list;
  const Token* next = nullptr;
  std::string error;
  ASSERT_TRUE(parser.ParseCallArguments(tokens.get(), list, next, error)) << error;
  std::string printed;
  for (const ExprItem* item = list.get(); item; item = item->next.get()) {
    printed += PrintExpr(item->expression.get()) + ";";
  }
  EXPECT_EQ(printed, "(a a 1);(? b c d);(, e f);");
  // Stops here if the list ran to the end, since the code is read through this pointer next.
  ASSERT_TRUE(next);
  EXPECT_EQ(next->code, tk_rparen);
}

// The script is spread over three lines so that each nested node starts on a different one.
TEST(ExpressionNodes, CarryThePositionOfTheirFirstToken) {
  SourceFileTable table;
  ScriptParser parser;
  std::string error;
  const auto script = parser.ParseScript("", "x =\n  (1 +\n  f(2));", error, &table);
  ASSERT_TRUE(script) << error;
  const ExprNode& assign = *script->items->statement->expression;
  EXPECT_EQ(assign.line, 1u);
  // File numbers start at 1, and the initialization text is the first source entered in this
  // table.
  EXPECT_EQ(assign.file, 1);
  // The second operand of the assignment is the sum, whose own second operand is the call f(2).
  const ExprNode& sum = *assign.second;
  EXPECT_EQ(sum.line, 2u);
  EXPECT_EQ(sum.second->line, 3u);  // the call
}

}  // namespace
}  // namespace tovra
