/*
 * Checks the command line of tovra-rule-edit twice: by calling its parser directly, and by running
 * the built tool for the two outcomes that end before the dialog.
 */
#include <gtest/gtest.h>

#include "test_support/run_program.h"
#include "tools/tovra-rule-edit/rule_edit_options.h"

namespace {

TEST(RuleEditOptions, OneRuleOrTheUsage) {
  const struct {
    std::vector<std::string> args;
    const char* shape;  // the rule in brackets, "help", or the error
  } cases[] = {
      {{}, "[]"},
      {{"Daily"}, "[Daily]"},
      {{"--", "-odd"}, "[-odd]"},
      {{"--help"}, "help"},
      {{"-h"}, "help"},
      {{"a", "b"}, "one rule at most"},
      {{"--rule", "a"}, "unknown option --rule"},
  };
  for (const auto& c : cases) {
    tovra::RuleEditOptions o;
    std::string error;
    // The error text wins over help, and help over the rule. The brackets tell an empty rule,
    // "[]", from an empty error.
    const std::string shape =
        !tovra::ParseRuleEditOptions(c.args, o, error) ? error : o.help ? "help" : "[" + o.rule + "]";
    EXPECT_EQ(shape, c.shape);
  }
}

// Neither needs a display: the dialog never opens.
TEST(RuleEditTool, HelpOnStdoutAFaultOnStderr) {
  tovra::test::ProgramRun r = tovra::test::RunBuilt("tovra-rule-edit", {"--help"}, {.env = {{"DISPLAY", ""}}});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, tovra::kRuleEditUsage);
  EXPECT_EQ(r.err, "");
  r = tovra::test::RunBuilt("tovra-rule-edit", {"-x"}, {.env = {{"DISPLAY", ""}}});
  EXPECT_EQ(r.exit, 2);
  // A usage error prints its own line and then the full usage, both on stderr, whereas help above
  // leaves stderr empty.
  EXPECT_EQ(r.err, "tovra-rule-edit: unknown option -x\n" + std::string(tovra::kRuleEditUsage));
}

}  // namespace
