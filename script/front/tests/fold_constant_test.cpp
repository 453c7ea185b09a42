/*
 * Checks how QSEvalConstExpression folds constant text. On success it returns 0 and hands over a
 * new DataValue that the caller deletes; otherwise it returns -1 and leaves the caller's pointer
 * as it was. The tables run through one parameterized test that compares the text form of the
 * result, and the two tests at the end cover a null result place and a pointer that was already
 * set.
 */
#include <gtest/gtest.h>

#include <string>

#include "script/front/script_parser.h"
#include "values/value_text.h"

namespace tovra {
namespace {

// Because value is in expression form, a string result is written with its quotes: 5 cast to
// string is expected as "5" in quotes, not as a bare 5.
struct FoldCase {
  const char* text;
  const char* value;  // the text form of the folded value; nullptr: not constant
};
// GoogleTest calls this to show the parameter, so a failure names the expression instead of
// dumping pointers.
void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.text; }

class Fold : public testing::TestWithParam<FoldCase> {};

// The pointer starts as null so that a refusal that still wrote a value would show.
TEST_P(Fold, FoldsToValueOrRefuses) {
  DataValue* value = nullptr;
  const int result = QSEvalConstExpression(GetParam().text, &value);
  if (!GetParam().value) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(value, nullptr);
    return;
  }
  ASSERT_EQ(result, 0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(DataValueToStringExpression(value), GetParam().value);
  delete value;
}

// Integers are 64 bits wide and wrap: 4611686018427387904 is 2^62, so doubling it gives 2^63,
// which wraps to the minimum. Division truncates toward zero, so -7 / 2 is -3 and the remainder -1
// takes the sign of the dividend. The minimum divided by -1 has no 64-bit result and would be
// undefined in plain C++; here it must wrap to itself with remainder 0.
INSTANTIATE_TEST_SUITE_P(Ints, Fold, testing::Values(
    FoldCase{"1 + 2 * 3", "7"},
    FoldCase{"-5", "-5"},
    FoldCase{"9223372036854775807 + 1", "-9223372036854775808"},
    FoldCase{"-9223372036854775807 - 2", "9223372036854775807"},
    FoldCase{"4611686018427387904 * 2", "-9223372036854775808"},
    FoldCase{"-(-9223372036854775807 - 1)", "-9223372036854775808"},
    FoldCase{"7 / 2", "3"},
    FoldCase{"-7 / 2", "-3"},
    FoldCase{"-7 % 2", "-1"},
    FoldCase{"7 % -2", "1"},
    FoldCase{"(-9223372036854775807 - 1) / -1", "-9223372036854775808"},
    FoldCase{"(-9223372036854775807 - 1) % -1", "0"},
    FoldCase{"1 / 0", nullptr},
    FoldCase{"1 % 0", nullptr},
    FoldCase{"1 / (2 - 2)", nullptr},
    FoldCase{"-1 < 1", "1"},
    FoldCase{"2 > 1", "1"},
    FoldCase{"2 <= 2", "1"},
    FoldCase{"1 >= 2", "0"},
    FoldCase{"1 && 2", "1"},
    FoldCase{"1 and 0", "0"},
    FoldCase{"0 || 0", "0"},
    FoldCase{"0 or 5", "1"},
    FoldCase{"0 && x", nullptr},  // both sides are always folded
    FoldCase{"!0", "1"},
    FoldCase{"not 5", "0"}));

// Adding arrays keeps holes in place: {1,,2} + {,3} gives 1, hole, 2, hole, 3. Adding maps lets
// the right side win, so "b" goes from 2 to 3. Equality between different types is 0 and not a
// refusal, whereas ordering or subtracting strings is refused.
INSTANTIATE_TEST_SUITE_P(OtherTypes, Fold, testing::Values(
    FoldCase{"\"ab\" + \"cd\" + \"\"", "\"abcd\""},
    FoldCase{"\"a\" + 1", nullptr},
    FoldCase{"\"a\" - \"b\"", nullptr},
    FoldCase{"\"a\" < \"b\"", nullptr},
    FoldCase{"\"a\" && 1", nullptr},
    FoldCase{"!\"a\"", nullptr},
    FoldCase{"-\"a\"", nullptr},
    FoldCase{"\"5\" == 5", "0"},
    FoldCase{"\"a\" != \"A\"", "1"},
    FoldCase{"{1} == {1}", "1"},
    FoldCase{"{1,,2} == {1,,2}", "0"},  // a hole equals nothing
    FoldCase{"[\"a\" => 1] != [\"a\" => 2]", "1"},
    FoldCase{"{1, 2} + {3}", "{1,2,3}"},
    FoldCase{"{1,,2} + {,3}", "{1,,2,,3}"},
    FoldCase{"{,1} + {}", "{,1}"},
    FoldCase{"{} + [] ", nullptr},
    FoldCase{"{1} + 1", nullptr},
    FoldCase{"{1} * 2", nullptr},
    FoldCase{"[\"a\" => 1, \"b\" => 2] + [\"b\" => 3, \"c\" => 4]",
             "[\"a\"=>1,\"b\"=>3,\"c\"=>4]"},
    FoldCase{"[\"k\" => 1 + 2]", "[\"k\"=>3]"},
    FoldCase{"(string) 5", "\"5\""},
    FoldCase{"(string) -42 + \"!\"", "\"-42!\""},
    FoldCase{"(int) \"5\"", nullptr},
    FoldCase{"(dynamic) {1}", "{1}"},
    FoldCase{"(array of string) {1,,2}", "{\"1\",,\"2\"}"},
    FoldCase{"(array of string) {1, {2}}", nullptr},
    FoldCase{"(map of int) [\"k\" => \"v\"]", nullptr}));

// The conditional and the comma list are refused even though their operands are constants.
// Incomplete or surplus text and the empty string give the same -1.
INSTANTIATE_TEST_SUITE_P(NotConstant, Fold, testing::Values(
    FoldCase{"x", nullptr},
    FoldCase{"f()", nullptr},
    FoldCase{"{1}[0]", nullptr},
    FoldCase{"1 ? 2 : 3", nullptr},
    FoldCase{"x = 1", nullptr},
    FoldCase{"1, 2", nullptr},
    FoldCase{"throw 1", nullptr},
    FoldCase{"1 +", nullptr},
    FoldCase{"1 2", nullptr},
    FoldCase{"", nullptr}));

// With no place to store it, the function has to free the folded map itself; the return value
// still tells whether the text was constant.
TEST(QSEvalConstExpression, FreesTheValueWhenNoPlaceIsGiven) {
  EXPECT_EQ(QSEvalConstExpression("[\"k\" => 1 + 2]", nullptr), 0);
  EXPECT_EQ(QSEvalConstExpression("x", nullptr), -1);
  EXPECT_EQ(QSEvalConstExpression(nullptr, nullptr), -1);
}

// The pointer aims at a local object, so a failing call must neither replace it nor delete what it
// points to.
TEST(QSEvalConstExpression, LeavesThePlaceAloneOnFailure) {
  DataValue kept(7);
  DataValue* value = &kept;
  EXPECT_EQ(QSEvalConstExpression("1 +", &value), -1);
  EXPECT_EQ(value, &kept);
}

}  // namespace
}  // namespace tovra
