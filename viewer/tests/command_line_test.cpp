/*
 * Checks the viewer's command line at two levels. AsksForHelp and LeftoverArgumentsFault are
 * called directly with argument lists, the second on what remains once the toolkit has taken its
 * own options. The last test then runs the built program and compares its exit code and both
 * output streams.
 */
#include "viewer/model/command_line.h"

#include "test_support/run_program.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

namespace tovra::viewer {
namespace {

TEST(VeskalCommandLine, HelpIsAskedForBeforeAnyDoubleDash) {
  // The search covers the arguments up to "--" and takes whole words only, so "--helpful" is no
  // request.
  const struct {
    std::vector<std::string> args;
    bool help;
  } cases[] = {
      {{}, false},
      {{"--help"}, true},
      {{"-platform", "offscreen", "-h"}, true},
      {{"--", "--help"}, false},
      {{"--helpful"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(AsksForHelp(c.args), c.help) << testing::PrintToString(c.args);
}

TEST(VeskalCommandLine, WhatTheToolkitLeavesMustBeEmpty) {
  // An empty fault accepts the list. "--" itself is no fault, and what follows it counts as an
  // argument even with a leading dash.
  const struct {
    std::vector<std::string> args;
    std::string fault;
  } cases[] = {
      {{}, ""},
      {{"--"}, ""},
      {{"--colour"}, "unknown option --colour"},
      {{"-x"}, "unknown option -x"},
      {{"log.db"}, "unexpected argument log.db"},
      {{"--", "-x"}, "unexpected argument -x"},
  };
  for (const auto& c : cases) EXPECT_EQ(LeftoverArgumentsFault(c.args), c.fault) << testing::PrintToString(c.args);
}

TEST(VeskalCommandLine, TheProgramAnswersHelpAndRefusesWhatIsNotItsOwn) {
  test::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> env = {
      {"QT_QPA_PLATFORM", "offscreen"}, {"TOVRA_HOME", dir.path()}, {"XDG_RUNTIME_DIR", dir.path()}};
  for (const char* help : {"--help", "-h"}) {
    // Without a display: the usage comes before the toolkit starts.
    const test::ProgramRun r = test::RunBuilt("Veskal", {help}, {.env = {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}});
    EXPECT_EQ(r.exit, 0) << help << r.err;
    EXPECT_EQ(r.out, kVeskalUsage) << help;
  }
  // The fault names the option without its value, so "--colour=red" is reported as "--colour".
  const test::ProgramRun r = test::RunBuilt("Veskal", {"--colour=red"}, {.env = env});
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Veskal: unknown option --colour\n" + std::string(kVeskalUsage));
}

}  // namespace
}  // namespace tovra::viewer
