/*
 * Checks argument parsing, the state behind the Apply button, the folding of the pages' answers
 * and the page labels by plain calls, without opening a window. Only CplProgram starts the built
 * program, to see its exit codes and output streams. Parsing and folding run from tables, so a new
 * case is a new row.
 */
#include <gtest/gtest.h>

#include "tools/tovra-cpl/cpl_options.h"
#include "test_support/run_program.h"
#include "tools/tovra-cpl/cpl_state.h"

namespace {

using namespace tovra;
using namespace tovra::cpl;

struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  bool ok;
  bool global_names;
  std::vector<std::string> modules;
  std::string script;
  bool help = false;
  std::string error = "";  // when not ok
};

class Options : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(Options, Parse) {
  const OptionsCase& c = GetParam();
  CplOptions options;
  std::string error;
  ASSERT_EQ(ParseCplArguments(c.args, options, error), c.ok) << error;
  // After a refusal only the message is checked; what the options then hold is left open.
  if (!c.ok) {
    EXPECT_EQ(error, c.error);
    return;
  }
  EXPECT_EQ(options.help, c.help);
  EXPECT_EQ(options.global_names, c.global_names);
  EXPECT_EQ(options.modules, c.modules);
  EXPECT_EQ(options.script, c.script);
}

// The Help row expects an empty module list although a.so comes before --help, so asking for help
// drops what was already read.
INSTANTIATE_TEST_SUITE_P(Table, Options, ::testing::Values(
    OptionsCase{"Nothing", {}, true, false, {}, ""},
    OptionsCase{"Everything", {"--module", "a.so", "--global-names", "--module", "b.so", "--script", "s.txt"}, true,
                true, {"a.so", "b.so"}, "s.txt"},
    OptionsCase{"ValuesAfterEquals", {"--module=a.so", "--script=s.txt"}, true, false, {"a.so"}, "s.txt"},
    OptionsCase{"Help", {"--module", "a.so", "--help"}, true, false, {}, "", true},
    OptionsCase{"ShortHelp", {"-h"}, true, false, {}, "", true},
    OptionsCase{"ModuleWithoutFile", {"--module"}, false, false, {}, "", false, "--module needs a value"},
    OptionsCase{"Unknown", {"--verbose"}, false, false, {}, "", false, "unknown option --verbose"},
    OptionsCase{"GlobalNamesTakeNoValue", {"--global-names=1"}, false, false, {}, "", false,
                "--global-names takes no value"},
    OptionsCase{"Operand", {"page.so"}, false, false, {}, "", false, "unexpected argument \"page.so\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The program answers its help before Qt starts: no display is needed.
TEST(CplProgram, HelpOnStdoutAFaultOnStderr) {
  test::ProgramRun r = test::RunBuilt("tovra-cpl", {"--help"}, {.env = {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, kCplUsage);
  EXPECT_EQ(r.err, "");
  r = test::RunBuilt("tovra-cpl", {"--bogus"}, {.env = {{"QT_QPA_PLATFORM", "offscreen"}}});
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.out, "");
  // Searched for and not compared whole, so other text on stderr does no harm.
  EXPECT_NE(r.err.find("tovra-cpl: unknown option --bogus\n" + std::string(kCplUsage)), std::string::npos) << r.err;
}

TEST(CplState, ApplyFollowsTheLastWordOfEachPage) {
  CplState state;
  state.AddPage();
  state.AddPage();
  EXPECT_FALSE(state.ApplyEnabled());
  state.SetModified(0, true);
  state.SetModified(1, true);
  // Clearing page 0 must leave Apply on, because page 1 still has changes.
  state.SetModified(0, false);
  EXPECT_TRUE(state.ApplyEnabled());
  state.SetModified(1, false);
  EXPECT_FALSE(state.ApplyEnabled());
  state.SetModified(7, true);  // no such page
  EXPECT_FALSE(state.ApplyEnabled());
}

struct FoldCase {
  std::vector<LRESULT> answers;
  ApplyOutcome outcome;
};

class ApplyRound : public ::testing::TestWithParam<FoldCase> {};

TEST_P(ApplyRound, Folds) {
  ApplyOutcome outcome = ApplyOutcome::Saved;
  // Each answer is folded into the outcome so far, which starts as Saved.
  for (LRESULT answer : GetParam().answers) outcome = FoldApplyAnswer(outcome, answer);
  EXPECT_EQ(outcome, GetParam().outcome);
}

// A 0 fails the round whether it comes before or after a 7, and a 7 outlasts a later 1. An answer
// such as 2, neither 0 nor 7, counts as saved.
INSTANTIATE_TEST_SUITE_P(Table, ApplyRound, ::testing::Values(
    FoldCase{{1, 1}, ApplyOutcome::Saved},
    FoldCase{{1, 7, 1}, ApplyOutcome::RestartNeeded},
    FoldCase{{7, 0}, ApplyOutcome::Failed},
    FoldCase{{0, 7}, ApplyOutcome::Failed},
    FoldCase{{2}, ApplyOutcome::Saved}));

TEST(PageLabels, TheStationsPagesByNameOthersByFileAndIndex) {
  // Known pages go by file name and index, whatever the folder: Halvery.so has a name for index 0,
  // while index 2 falls back to the file's stem and the number.
  EXPECT_EQ(PageLabel("/opt/tovra/bin/Cordane.so", 1), "Script Folders");
  EXPECT_EQ(PageLabel("Halvery.so", 0), "Permanent Channels");
  EXPECT_EQ(PageLabel("Halvery.so", 2), "Halvery 2");
  EXPECT_EQ(PageLabel("/build/bin/ConfPageFixture.so", 0), "ConfPageFixture 0");
}

}  // namespace
