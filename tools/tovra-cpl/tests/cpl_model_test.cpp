#include <gtest/gtest.h>

#include "tools/tovra-cpl/cpl_options.h"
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
};

class Options : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(Options, Parse) {
  const OptionsCase& c = GetParam();
  CplOptions options;
  std::string error;
  ASSERT_EQ(ParseCplArguments(c.args, options, error), c.ok) << error;
  if (!c.ok) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(options.global_names, c.global_names);
  EXPECT_EQ(options.modules, c.modules);
  EXPECT_EQ(options.script, c.script);
}

INSTANTIATE_TEST_SUITE_P(Table, Options, ::testing::Values(
    OptionsCase{"Nothing", {}, true, false, {}, ""},
    OptionsCase{"Everything", {"--module", "a.so", "--global-names", "--module", "b.so", "--script", "s.txt"}, true,
                true, {"a.so", "b.so"}, "s.txt"},
    OptionsCase{"ModuleWithoutFile", {"--module"}, false, false, {}, ""},
    OptionsCase{"Unknown", {"--verbose"}, false, false, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CplState, ApplyFollowsTheLastWordOfEachPage) {
  CplState state;
  state.AddPage();
  state.AddPage();
  EXPECT_FALSE(state.ApplyEnabled());
  state.SetModified(0, true);
  state.SetModified(1, true);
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
  for (LRESULT answer : GetParam().answers) outcome = FoldApplyAnswer(outcome, answer);
  EXPECT_EQ(outcome, GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Table, ApplyRound, ::testing::Values(
    FoldCase{{1, 1}, ApplyOutcome::Saved},
    FoldCase{{1, 7, 1}, ApplyOutcome::RestartNeeded},
    FoldCase{{7, 0}, ApplyOutcome::Failed},
    FoldCase{{0, 7}, ApplyOutcome::Failed},
    FoldCase{{2}, ApplyOutcome::Saved}));

TEST(PageLabels, TheStationsPagesByNameOthersByFileAndIndex) {
  EXPECT_EQ(PageLabel("/opt/tovra/bin/Cordane.so", 1), "Script Folders");
  EXPECT_EQ(PageLabel("Halvery.so", 0), "Permanent Channels");
  EXPECT_EQ(PageLabel("Halvery.so", 2), "Halvery 2");
  EXPECT_EQ(PageLabel("/build/bin/ConfPageFixture.so", 0), "ConfPageFixture 0");
}

}  // namespace
