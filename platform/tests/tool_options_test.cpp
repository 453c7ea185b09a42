/*
 * Checks ParseToolArguments against a table of command lines, all read with the same small option
 * set. Shape flattens a parsed result to one string, so a single field of the table can hold
 * either the expected reading or the expected error text. A second test asks a parsed result for
 * its values by name.
 */
#include "platform/tool_options.h"

#include <gtest/gtest.h>

namespace {

using tovra::ParseToolArguments;
using tovra::ToolArguments;
using tovra::ToolOption;
using tovra::ToolOrder;
using Args = std::vector<std::string>;

// The lookups by name and by letter each meet entries that lack the other. Parsed options point
// into this table, so it has to outlive them.
constexpr ToolOption kOptions[] = {
    {"to", 't', true},
    {"wait", 0, false},
    {"", 'u', false},
    {"module", 0, true},
};

// Each options given as name=value (no "=" without a value), then the operands.
std::string Shape(const ToolArguments& a) {
  // The arguments --to, a:1 and f read as "to=a:1 | f". An option without a long name shows its
  // letter, and the bar stands even with nothing on either side.
  std::string s;
  if (a.help) return "help";
  for (const auto& o : a.options) {
    s += o.option->name.empty() ? std::string(1, o.option->letter) : std::string(o.option->name);
    if (o.option->takes_value) s += "=" + o.value;
    s += " ";
  }
  s += "|";
  for (const auto& x : a.operands) s += " " + x;
  return s;
}

TEST(ToolOptions, ReadsTheFormsAnOperatorWrites) {
  const struct {
    Args args;
    ToolOrder order;
    const char* shape;  // or the error
    bool ok;
  } cases[] = {
      {{}, ToolOrder::kPermute, "|", true},
      {{"--to", "a:1", "f"}, ToolOrder::kPermute, "to=a:1 | f", true},
      {{"--to=a:1", "f"}, ToolOrder::kPermute, "to=a:1 | f", true},
      {{"--to=", "f"}, ToolOrder::kPermute, "to= | f", true},
      {{"-t", "a:1"}, ToolOrder::kPermute, "to=a:1 |", true},
      {{"-ta:1"}, ToolOrder::kPermute, "to=a:1 |", true},
      {{"f", "--wait", "g"}, ToolOrder::kPermute, "wait | f g", true},
      {{"-u", "m.so"}, ToolOrder::kPermute, "u | m.so", true},
      {{"m.so", "-u"}, ToolOrder::kPermute, "u | m.so", true},
      // "--" ends the options; "-" is an operand.
      {{"--", "--wait", "-u"}, ToolOrder::kPermute, "| --wait -u", true},
      {{"-", "--wait"}, ToolOrder::kPermute, "wait | -", true},
      // The first operand ends them when asked: a script's own arguments pass.
      {{"--wait", "f", "--wait", "-x"}, ToolOrder::kOptionsBeforeFirst, "wait | f --wait -x", true},
      {{"--module", "a", "--module", "b"}, ToolOrder::kPermute, "module=a module=b |", true},
      // --help and -h win wherever they stand, even after a fault to come.
      {{"f", "--help", "--bogus"}, ToolOrder::kPermute, "help", true},
      {{"-h"}, ToolOrder::kPermute, "help", true},
      {{"--to", "x", "-h"}, ToolOrder::kPermute, "help", true},
      // Faults name the option as it was written.
      {{"--bogus"}, ToolOrder::kPermute, "unknown option --bogus", false},
      {{"--bogus=1"}, ToolOrder::kPermute, "unknown option --bogus", false},
      {{"-z"}, ToolOrder::kPermute, "unknown option -z", false},
      {{"-uv"}, ToolOrder::kPermute, "unknown option -uv", false},
      {{"--to"}, ToolOrder::kPermute, "--to needs a value", false},
      {{"f", "-t"}, ToolOrder::kPermute, "-t needs a value", false},
      {{"--wait=yes"}, ToolOrder::kPermute, "--wait takes no value", false},
  };
  for (const auto& c : cases) {
    ToolArguments out;
    std::string error;
    // out and error are new for each case, so nothing carries over from the one before.
    const bool ok = ParseToolArguments(c.args, kOptions, c.order, out, error);
    ASSERT_EQ(ok, c.ok) << c.shape << " / " << error;
    EXPECT_EQ(ok ? Shape(out) : error, c.shape);
  }
}

TEST(ToolOptions, AnswersTheLastValueOrEveryOne) {
  ToolArguments out;
  std::string error;
  // module is given in both written forms: Value answers the later c, Values keeps a and then c,
  // and to, which was not given, answers the fallback.
  ASSERT_TRUE(ParseToolArguments({"--module", "a", "-u", "--module=c"}, kOptions, ToolOrder::kPermute, out, error));
  EXPECT_TRUE(out.Has("u"));
  EXPECT_FALSE(out.Has("wait"));
  EXPECT_EQ(out.Value("module"), "c");
  EXPECT_EQ(out.Values("module"), (Args{"a", "c"}));
  EXPECT_EQ(out.Value("to", "127.0.0.1:8000"), "127.0.0.1:8000");
}

}  // namespace
