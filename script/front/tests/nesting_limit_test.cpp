/*
 * Checks that the parser refuses input nested too deeply with an ordinary error instead of running
 * out of stack. One table feeds ParseScript forms far past the limit and expects a positioned
 * message; the other feeds ParseExpressionText pairs that sit exactly at the limit and one step
 * beyond, where the message comes without a position.
 */
#include <gtest/gtest.h>

#include <string>

#include "script/front/script_parser.h"

namespace tovra {
namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

const std::string kTooDeep = "Statements or expressions nested too deeply.";

struct DeepCase {
  const char* name;
  std::string text;
};
void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name; }

// Far above both limits pinned down in NestingBound, 256 nested levels and a tree height of 1024,
// so each form fails well before its text ends.
constexpr int kHostile = 20000;

class DeepInput : public testing::TestWithParam<DeepCase> {};

// Far past the bound every form fails with the position where it went too
// deep, instead of exhausting the stack.
TEST_P(DeepInput, FailsWithPositionedSyntaxError) {
  SourceFileTable table;
  ScriptParser parser;
  std::string error;
  EXPECT_FALSE(parser.ParseScript("", GetParam().text, error, &table));
  EXPECT_EQ(error, "Syntax Error: Initialization String, line 1: " + kTooDeep);
}

// Some forms look flat but still build a deep tree. In 1 + 1 + 1 each further term puts the
// previous sum one level lower, each [0] wraps the expression before it, and each else holds the
// next if. Code that walks the tree recursively, as DeepCopy does, would go just as deep.
INSTANTIATE_TEST_SUITE_P(Forms, DeepInput, testing::Values(
    DeepCase{"parentheses", "x = " + Repeat("(", kHostile) + "1" + Repeat(")", kHostile) + ";"},
    DeepCase{"chain", "x = 1" + Repeat(" + 1", kHostile) + ";"},
    DeepCase{"prefix", "x = " + Repeat("- ", kHostile) + "1;"},
    DeepCase{"casts", "x = " + Repeat("(int)", kHostile) + "1;"},
    DeepCase{"indexes", "x = a" + Repeat("[0]", kHostile) + ";"},
    DeepCase{"calls", "x = " + Repeat("f(", kHostile) + Repeat(")", kHostile) + ";"},
    DeepCase{"assignments", Repeat("a = ", kHostile) + "1;"},
    DeepCase{"conditionals", "x = " + Repeat("c ? 1 : ", kHostile) + "2;"},
    DeepCase{"throws", Repeat("throw ", kHostile) + "1;"},
    DeepCase{"constant arrays", "x = " + Repeat("{", kHostile) + Repeat("}", kHostile) + ";"},
    DeepCase{"constant maps", "x = " + Repeat("[\"k\" => ", kHostile) + "1" +
                                  Repeat("]", kHostile) + ";"},
    DeepCase{"types", "x = (" + Repeat("array of ", kHostile) + "int) y;"},
    DeepCase{"blocks", Repeat("{", kHostile) + Repeat("}", kHostile)},
    DeepCase{"ifs", Repeat("if (x) ", kHostile) + "y;"},
    DeepCase{"else ifs", Repeat("if (x) y; else ", kHostile) + "z;"},
    DeepCase{"loops", Repeat("while (x) for (;;) do ", kHostile) + "y;"},
    DeepCase{"handlers", Repeat("try x; catch (...) ", kHostile) + "y;"}));

struct BoundCase {
  const char* name;
  std::string at_bound;
  std::string past_bound;
};
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class NestingBound : public testing::TestWithParam<BoundCase> {};

// The same parser handles both texts, so the failure must come from the second text alone and not
// from depth left over from the first.
TEST_P(NestingBound, HoldsExactly) {
  ScriptParser parser;
  std::string error;
  EXPECT_TRUE(parser.ParseExpressionText(GetParam().at_bound, error)) << error;
  EXPECT_FALSE(parser.ParseExpressionText(GetParam().past_bound, error));
  EXPECT_EQ(error, kTooDeep);
}

// A lone 1 has height 1 and each +1 adds a level, so 1023 repeats reach 1024 and one more exceeds
// it. The prefix case writes a space after each minus, since two adjacent ones would read as a
// decrement operator.
INSTANTIATE_TEST_SUITE_P(Bounds, NestingBound, testing::Values(
    BoundCase{"parentheses", Repeat("(", 256) + "1" + Repeat(")", 256),
              Repeat("(", 257) + "1" + Repeat(")", 257)},
    BoundCase{"prefix operators", Repeat("- ", 256) + "1", Repeat("- ", 257) + "1"},
    BoundCase{"tree height", "1" + Repeat("+1", 1023), "1" + Repeat("+1", 1024)}));

}  // namespace
}  // namespace tovra
