// Expressions through whole script runs: every operator with its results and
// type errors, indexes, casts and assignment targets.
#include <gtest/gtest.h>

#include <string>

#include "script/run/tests/script_harness.h"

namespace tovra::test {
namespace {

// One row serves either suite below, so a row placed in the wrong suite still compiles and shows
// itself only when run. Both members point at string literals, which live as long as the program,
// so rows can be copied freely while tests are registered and run.
struct Case {
  const char* script;
  const char* expected;  // the exit value in script-text form, or the error after the prefix
};

// Lets the test framework print a failing row as its script; otherwise it would show the raw bytes
// of the struct. It must stay in the namespace of Case, because argument-dependent lookup finds it
// there.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.script; }

// Holds no state: each test builds its own harness, so variables and functions defined by one row
// cannot reach another.
class ExpressionYields : public testing::TestWithParam<Case> {};

// L(...) lists its arguments: constant arrays may hold constants only.
constexpr const char* kList = "function array L(...) { return varargs; } ";

TEST_P(ExpressionYields, ExitValue) {
  ScriptHarness harness;
  const RunResult result = harness.Run(std::string(kList) + GetParam().script);
  // Checked as well as the value, so that a script that fails unexpectedly shows its message and
  // not just a wrong exit value.
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_value, GetParam().expected);
}

// For scripts that must end in a runtime error. They run without kList, so a row here cannot call
// L.
class ExpressionFails : public testing::TestWithParam<Case> {};

TEST_P(ExpressionFails, WithRuntimeError) {
  ScriptHarness harness;
  const RunResult result = harness.Run(GetParam().script);
  EXPECT_EQ(result.error, At(1) + GetParam().expected);
  // Stops the test here if nothing was logged, because the next check reads the first entry.
  // Exactly one entry also shows that the error is not logged a second time on its way out.
  ASSERT_EQ(result.logged.size(), 1u);
  EXPECT_EQ(result.logged[0], result.error);
}

// Division drops the fraction toward zero and the remainder takes the sign of the left operand, so
// -7 / 2 is -3, -7 % 3 is -1 and 7 % -3 is 1. Sums, products and negation wrap at 64 bits. The
// smallest int is written as -9223372036854775807 - 1, since its magnitude alone exceeds the
// largest int; dividing it by -1 needs care because the quotient does not fit and C++ leaves that
// division undefined. Joined arrays keep their holes; in joined maps the right side wins for a
// shared key.
INSTANTIATE_TEST_SUITE_P(Arithmetic, ExpressionYields, testing::Values(
    Case{"exit 7 / 2;", "3"},
    Case{"exit -7 / 2;", "-3"},
    Case{"exit -7 % 3;", "-1"},
    Case{"exit 7 % -3;", "1"},
    Case{"exit (-9223372036854775807 - 1) / -1;", "-9223372036854775808"},
    Case{"exit (-9223372036854775807 - 1) % -1;", "0"},
    Case{"exit 9223372036854775807 + 1;", "-9223372036854775808"},
    Case{"exit 9223372036854775807 * 2;", "-2"},
    Case{"exit -(-9223372036854775807 - 1);", "-9223372036854775808"},
    Case{"exit 2 - 5;", "-3"},
    Case{"exit !0 + !7 + not 0;", "2"},
    Case{"exit \"ab\" + \"cd\";", "\"abcd\""},
    Case{"a = {1, 2}; b = {3}; exit a + b;", "{1,2,3}"},
    Case{"a = {1,, 2}; b = {, 4}; exit a + b;", "{1,,2,,4}"},
    Case{"a = [\"a\" => 1, \"b\" => 1]; b = [\"a\" => 2]; c = a + b; exit L(c[\"a\"], c[\"b\"]);", "{2,1}"}));

// Ordering wants two ints or two strings, but equality accepts mixed types and answers 0 for 1 ==
// "1". Strings compare as unsigned bytes: the octal escape 351 is 233, above "z" at 122, whereas
// as a signed char it would be -23 and sort below. A hole or a missing value equals nothing, not
// even another one, so {1,,2} differs from an identical array and v() == v() is 0.
INSTANTIATE_TEST_SUITE_P(Comparison, ExpressionYields, testing::Values(
    Case{"exit L(1 < 2, 2 < 1, 2 <= 2, 3 >= 4, -1 > -2);", "{1,0,1,0,1}"},
    Case{"exit L(\"abc\" < \"abd\", \"ab\" < \"abc\", \"b\" > \"abc\", \"B\" < \"a\");", "{1,1,1,1}"},
    Case{"exit \"\\351\" > \"z\";", "1"},
    Case{"exit L(1 == \"1\", 1 != \"1\", \"a\" == \"a\");", "{0,1,1}"},
    Case{"a = {1,, 2}; b = {1,, 2}; exit a == b;", "0"},
    Case{"a = [\"x\" => {1}]; b = [\"x\" => {1}]; exit a == b;", "1"},
    Case{"function v() {} exit L(v() == v(), v() != v());", "{0,1}"}));

// The operators answer 0 or 1, not an operand: 2 and 3 gives 1. The right side is skipped once the
// left decides, so neither assignment to x happens and 1 || "s" is 1 without an error. A string on
// the left of && counts as false and ends the evaluation, and a string as the condition of ?:
// selects the last branch. Within parentheses a comma list yields its last value.
INSTANTIATE_TEST_SUITE_P(Logic, ExpressionYields, testing::Values(
    Case{"exit L(1 && 2, 1 && 0, 0 || 0, 0 || 3, 2 and 3, 0 or 0);", "{1,0,0,1,1,0}"},
    Case{"exit \"s\" && 1;", "0"},
    Case{"exit 1 || \"s\";", "1"},
    Case{"x = 0; 0 && (x = 1); 1 || (x = 2); exit x;", "0"},
    Case{"exit (1, 2);", "2"},
    Case{"exit L(1 ? \"a\" : \"b\", 0 ? \"a\" : \"b\", \"s\" ? 1 : 2);", "{\"a\",\"b\",2}"}));

// Postfix forms answer the old value and prefix forms the new one: from x = 5, y = x-- stores 5
// and leaves 4, then z = --x makes both 3. The left operand is evaluated first, so (a = 3) + a
// already sees the new a and gives 6. The operators wrap on overflow just as plain arithmetic
// does.
INSTANTIATE_TEST_SUITE_P(IncrementAndAssign, ExpressionYields, testing::Values(
    Case{"x = 5; y = x++; exit L(x, y);", "{6,5}"},
    Case{"x = 5; y = ++x; exit L(x, y);", "{6,6}"},
    Case{"x = 5; y = x--; z = --x; exit L(x, y, z);", "{3,5,3}"},
    Case{"x = 9223372036854775807; x++; exit x;", "-9223372036854775808"},
    Case{"a = {5}; a[0]++; exit a;", "{6}"},
    Case{"exit (a = 3) + a;", "6"},
    Case{"a = b = 4; exit L(a, b);", "{4,4}"},
    Case{"s = \"a\"; s += \"b\"; a = {1}; a += {2}; n = 5; n -= 7; exit L(s, a, n);", "{\"ab\",{1,2},-2}"},
    Case{"string s; s = 12; exit s;", "\"12\""},
    // An assignment answers the value as evaluated, not the cast copy it stored.
    Case{"string s; exit (s = 12);", "12"}));

// "+=" on a text of the running scope appends in place: what else holds the
// text, an enclosing scope's variable and a right side that assigns must not
// see the difference.
INSTANTIATE_TEST_SUITE_P(AppendToText, ExpressionYields, testing::Values(
    Case{"s = \"ab\"; s += s; s += s; exit s;", "\"abababab\""},
    Case{"s = \"ab\"; a = L(s); t = s; s += \"c\"; exit L(s, a, t);", "{\"abc\",{\"ab\"},\"ab\"}"},
    Case{"s = \"a\"; t = (s += \"b\"); s += \"c\"; exit L(s, t);", "{\"abc\",\"ab\"}"},
    Case{"s = \"x\"; function string f() { s += \"y\"; s += \"z\"; return s; } exit L(f(), s);",
         "{\"xyz\",\"x\"}"},
    Case{"s = \"a\"; s += (s = \"b\"); exit s;", "\"ab\""},
    Case{"s = \"\"; for (i = 0; i < 3; s += \"ab\") i++; exit s;", "\"ababab\""},
    Case{"string s = \"a\"; a = {\"b\", 3}; s += a[0] + \"c\"; exit s;", "\"abc\""}));

// An array index is cut to its low 32 bits: 4294967297 is 2^32 + 1, so it reads element 1. A cast
// to an array type works through the elements and keeps holes as holes, and a cast to dynamic
// leaves the value as it is.
INSTANTIATE_TEST_SUITE_P(IndexesAndCasts, ExpressionYields, testing::Values(
    Case{"a = {1, 2, 3}; exit a[1];", "2"},
    Case{"a = {1, 2, 3}; exit a[4294967297];", "2"},
    Case{"m = [\"k\" => \"v\"]; exit m[\"k\"];", "\"v\""},
    Case{"a = {{1, [\"k\" => 2]}}; exit a[0][1][\"k\"];", "2"},
    Case{"exit (string) 12;", "\"12\""},
    Case{"a = {1,, 2}; exit (array of string) a;", "{\"1\",,\"2\"}"},
    Case{"exit (dynamic) {1};", "{1}"}));

// A store past the end fills the gap with holes, so a[3] = 1 on a new variable gives {,,,1}, and
// the index type decides whether an array or a map is created. The 32-bit cut applies here too:
// 4294967296 is 2^32 and lands on element 0. A nested store may replace an element of another
// type, as "s" becomes {2}, and a refused store leaves the array unchanged. A write inside a
// function does not reach the outer variable, even when it goes through an index.
INSTANTIATE_TEST_SUITE_P(Targets, ExpressionYields, testing::Values(
    // Creating what a store needs: holes before an index, maps inside arrays.
    Case{"a[3] = 1; exit a;", "{,,,1}"},
    Case{"a[2][\"k\"] = 1; exit a;", "{,,[\"k\"=>1]}"},
    Case{"m[\"x\"][\"y\"] = 1; exit m;", "[\"x\"=>[\"y\"=>1]]"},
    Case{"a[4294967296] = 7; exit a;", "{7}"},
    Case{"a = {1, \"s\"}; a[1][0] = 2; exit a;", "{1,{2}}"},
    Case{"a = {1}; try { a[-1] = 2; } catch (...) {} exit a;", "{1}"},
    // Declared element types cast what is stored.
    Case{"array of string a; a[0] = 5; exit a;", "{\"5\"}"},
    Case{"array of array of string a; a[1][0] = 3; exit a;", "{,{\"3\"}}"},
    Case{"map of int m; m[\"k\"] = 4; exit m;", "[\"k\"=>4]"},
    // A function's writes stay in its own scope.
    Case{"x = 1; function int f() { x = 2; return x; } y = f(); exit L(x, y);", "{1,2}"},
    Case{"a = {1}; function g() { a[0] = 9; } g(); exit a;", "{1}"}));

// The same rules when the operands are variables (which no constant folding
// reaches): wrapping, the ints too wide for a value's handle, each operand
// read when its turn comes, and the casts that typed variables make.
INSTANTIATE_TEST_SUITE_P(VariableOperands, ExpressionYields, testing::Values(
    Case{"a = 9223372036854775807; b = 1; exit L(a + b, a * 2, b - a - 2, -a - b);",
         "{-9223372036854775808,-2,-9223372036854775808,-9223372036854775808}"},
    Case{"a = -9223372036854775807 - 1; b = -1; exit L(a / b, a % b, -a);",
         "{-9223372036854775808,0,-9223372036854775808}"},
    Case{"a = 4611686018427387903; b = a + 1; c = b - 1; exit L(b, a * 4, -a - 2, c, b > a, c == a);",
         "{4611686018427387904,-4,-4611686018427387905,4611686018427387903,1,1}"},
    Case{"x = 4611686018427387903; y = x++; z = -x; z--; exit L(x, y, z);",
         "{4611686018427387904,4611686018427387903,-4611686018427387905}"},
    Case{"x = -7; y = 2; exit L(x / y, x % y, x < y, x > y, x <= y, x >= y, x == y, x != y);",
         "{-3,-1,1,0,1,0,0,1}"},
    Case{"x = 2; y = 0; exit L(x && y, x || y, y || x, !x, !y, -(x * 3 + y) % 4);", "{0,1,1,0,1,-2}"},
    Case{"x = 0; s = \"s\"; exit L(x && s, s && x, (x + 1) || s);", "{0,0,1}"},
    Case{"i = 1; a = i + i++; b = i + (i = 10); c = (i = 5) + i; exit L(a, b, c, i);", "{2,12,10,5}"},
    Case{"s = \"a\"; t = \"b\"; exit L(s + t, s < t, s == t, s != \"a\", s + t == \"ab\");",
         "{\"ab\",1,0,0,1}"},
    Case{"string s; x = 3; s = x; s = s + s; exit s;", "\"33\""},
    Case{"int n = 1; dynamic d = 1; n = n + 1; d = \"t\"; n += n; n++; exit L(n, d);", "{5,\"t\"}"},
    Case{"array of string a; x = 5; a[0] = x; a[2] = \"t\"; exit a;", "{\"5\",,\"t\"}"},
    Case{"a = {1, 2}; b = a; i = 0; a[i] = 9; b[i + 1] = 8; exit L(a, b);", "{{9,2},{1,8}}"},
    Case{"a = {1}; i = 0; a[i] = a; exit a;", "{{1}}"},
    Case{"a = {1}; i = 0; a[i] = (a = {5, 6}); exit a;", "{{5,6},6}"},
    Case{"a = {1}; m = [\"k\" => 2]; i = 0; k = \"k\"; exit L(a[i], m[k], a[i] + m[k]);", "{1,2,3}"},
    Case{"a = {1, 2}; i = 0; x = a[i++] + a[i]; exit L(x, i);", "{3,1}"},
    Case{"x = 1; function int f() { return x + 1; } x = 2; exit L(f(), x);", "{3,2}"}));

// The short way keeps an expression's steps from its first run: each later
// run still gives what the general way gives when a variable changes its
// type or goes, when the right operand of "&&" or "||" is a call, and when
// the operators nest.
INSTANTIATE_TEST_SUITE_P(KeptSteps, ExpressionYields, testing::Values(
    Case{"function dynamic f(dynamic a, dynamic b) { return a + b; } exit L(f(1, 2), f(\"a\", \"b\"), f(3, 4), f({1}, {2}));",
         "{3,\"ab\",7,{1,2}}"},
    Case{"x = 1; for (k = 0; k < 3; k++) { a[k] = x == 1; x = \"1\"; } exit a;", "{1,0,0}"},
    Case{"x = 5; for (k = 0; k < 2; k++) { try { a[k] = x * 2; } catch (...) { a[k] = -1; } undefine x; } exit a;",
         "{10,-1}"},
    Case{"function int f() { throw 5; } x = 1; y = 0; a = L(x || f(), y && f(), (y && f()) + 2, !(x || f())); "
         "try { b = y || f(); } catch (...) { b = \"thrown\"; } exit L(a, b);",
         "{{1,0,2,0},\"thrown\"}"},
    Case{"x = 2; y = 0; exit L(x && y || x, (x || y) * 3, -(y || 0) - !x, x && (y || 4), y || y);", "{1,3,0,1,0}"},
    Case{"x = 7; y = 3; exit L(x - y * 2 + (x % y) * (y - x), -x / (y - 1), x > y == y < x);", "{-3,-3,1}"}));

// Nesting deeper than the short way follows, to either side.
TEST(KeptSteps, DeepExpressionsGiveTheGeneralAnswer) {
  // Both start at the innermost operand and grow outward, one nesting level per pass.
  std::string right = "x", left = "x";
  for (int i = 0; i < 40; ++i) {
    // Nests in the right operand. Forty passes leave 41 uses of x added together, so with x = 2
    // the result is 82.
    right = "(x + " + right + ")";
    // Nests in the left operand: 2 less forty times 1 gives -38. The expected values depend on the
    // loop count, so changing one means changing the other.
    left = "(" + left + " - 1)";
  }
  ScriptHarness harness;
  const RunResult result = harness.Run(std::string(kList) + "x = 2; exit L(" + right + ", " + left + ");");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_value, "{82,-38}");
}

// Binary - and * share one message, while + and the comparisons have their own. Compound
// assignment differs again: "a" - 1 would be a non-integer operand, but s -= 1 reports that it
// cannot subtract. A declared string does not cast the right side of +=, although plain assignment
// does. In x + (x = "s") the left side was read as 1 before the assignment; read later, both sides
// would be strings and would join without an error. The closing rows repeat such errors with
// variables as operands.
INSTANTIATE_TEST_SUITE_P(TypeErrors, ExpressionFails, testing::Values(
    Case{"string s = \"a\"; s += 5;", "Unable to add operands."},
    Case{"s += \"a\";", "Variable not defined: s"},
    Case{"exit 1 + \"a\";", "Unable to add operands."},
    Case{"function v() {} exit v() + v();", "Unable to add operands."},
    Case{"exit 1 - \"a\";", "Non-integer operand. Operation defined only for integers."},
    Case{"exit {1} * 2;", "Non-integer operand. Operation defined only for integers."},
    Case{"exit \"s\" || 1;", "Non-integer operand. Operation defined only for integers."},
    Case{"exit 1 && \"s\";", "Non-integer operand. Operation defined only for integers."},
    Case{"exit 1 < \"2\";", "Unable to compare operands."},
    Case{"exit {1} < {2};", "Unable to compare operands."},
    Case{"exit -\"a\";", "Unary minus applied to non-integral value."},
    Case{"exit !\"a\";", "Operator 'not' applied to non-integral value."},
    Case{"x = \"s\"; x++;", "Increment/Decrement operator applied to non-integer."},
    Case{"y++;", "Variable not defined: y"},
    Case{"exit z;", "Variable not defined: z"},
    Case{"s = \"a\"; s -= 1;", "Unable to subtract operands."},
    Case{"s = \"a\"; s += 1;", "Unable to add operands."},
    Case{"q += 1;", "Variable not defined: q"},
    Case{"exit (int) \"5\";", "Cast of expression failed"},
    Case{"function v() {} exit (string) v();", "Cast of expression failed"},
    Case{"function v() {} x = v();", ""},
    Case{"x = 1; s = \"a\"; exit x + s;", "Unable to add operands."},
    Case{"x = 1; exit x + (x = \"s\");", "Unable to add operands."},
    Case{"x = 1; s = \"a\"; exit x * s;", "Non-integer operand. Operation defined only for integers."},
    Case{"x = 1; s = \"2\"; exit x < s;", "Unable to compare operands."},
    Case{"x = 1; s = \"a\"; exit x && s;", "Non-integer operand. Operation defined only for integers."},
    Case{"int n = 1; n = \"s\";", "Unable to set value - cast error."},
    Case{"s = \"a\"; i = 1; exit i - s;", "Non-integer operand. Operation defined only for integers."}));

// Reading and storing report the same bad index differently: a[-1] cannot be evaluated when read
// but has a negative index when stored to. 4294967295 cut to 32 bits is -1, so it behaves
// likewise. A hole reads like an index past the end. Plain stores create missing elements, but ++
// and += need an existing value. Indexing a variable declared int reports its type, whereas an
// undeclared one holding 5 reports that the value cannot be set. Messages with a number in
// parentheses are compared word for word, number included.
INSTANTIATE_TEST_SUITE_P(IndexErrors, ExpressionFails, testing::Values(
    Case{"a = {1}; exit a[\"k\"];", "Invalid array index."},
    Case{"a = {1}; exit a[-1];", "Unable to evaluate array expression."},
    Case{"a = {1}; exit a[1];", "Unable to evaluate array expression."},
    Case{"a = {1,, 3}; exit a[1];", "Unable to evaluate array expression."},
    Case{"m = [\"a\" => 1]; exit m[1];", "Invalid map index."},
    Case{"m = [\"a\" => 1]; exit m[\"b\"];", "Unable to evaluate map expression."},
    Case{"i = 5; exit i[0];", "Integer index on non-array."},
    Case{"i = 5; exit i[\"k\"];", "String index on non-map."},
    Case{"i = 5; a = {1}; exit i[a];", "Invalid indexed expression."},
    Case{"a[{1}] = 1;", "Unable to compute l-value.  Invalid index."},
    Case{"a[-1] = 1;", "Indexed expression has negative index."},
    Case{"a[4294967295] = 1;", "Indexed expression has negative index."},
    Case{"a = {1}; exit a[4294967295];", "Unable to evaluate array expression."},
    Case{"a = {1}; exit a[-1]++;", "Indexed expression has negative index."},
    Case{"a = {1}; a[3]++;", "Array value was not defined."},
    Case{"m = [\"a\" => 1]; m[\"b\"] += 1;", "Map value was not defined."},
    Case{"a = 5; a[0] = 1;", "Unable to set array value."},
    Case{"a = {1}; a[\"k\"] = 1;", "Unable to set map value."},
    Case{"a = 5; a[0][1] = 1;", "Runtime Error, General (381)"},
    Case{"a = 5; a[\"k\"][\"j\"] = 1;", "Runtime Error, General (415)"},
    Case{"int i; i[0] = 1;", "Indexed expression does not match variable type."},
    Case{"array of int a; a[0] = \"s\";", "Unable to set value - cast error."},
    Case{"int n; n = \"s\";", "Unable to set value - cast error."},
    Case{"m = [\"a\" => 1]; i = 0; m[i] = 1;", "Unable to set array value."},
    Case{"a = 5; i = 0; a[i] = 1;", "Unable to set array value."},
    Case{"a = {1}; i = -1; a[i] = 1;", "Indexed expression has negative index."},
    Case{"int n = 0; i = 0; n[i] = 1;", "Indexed expression does not match variable type."},
    Case{"array of int a; i = 0; s = \"s\"; a[i] = s;", "Unable to set value - cast error."},
    Case{"a = {1}; i = {0}; a[i] = 1;", "Unable to compute l-value.  Invalid index."},
    Case{"a = {1}; i = 0; exit a[i] + b[i];", "Variable not defined: b"}));

}  // namespace
}  // namespace tovra::test
