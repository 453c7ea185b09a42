/*
 * Tests the tovra-script command line at two levels. The first test calls the parser in the test's
 * own process and folds each outcome into one string, so that a result, a help request and an
 * error share one table. The second runs the built program and compares its exit code, stdout and
 * stderr, which also covers the usage text printed after an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/script_client.h"
#include "test_support/run_program.h"
#include "test_support/station_home.h"
#include "tools/tovra-script/script_options.h"

namespace {

using tovra::ParseScriptToolOptions;
using tovra::ScriptToolOptions;

TEST(TovraScriptOptions, ReadsFileInitAndWait) {
  const struct {
    std::vector<std::string> args;
    const char* shape;  // wait|file|init, "help", or the error
  } cases[] = {
      {{"a.tvr"}, "0|a.tvr|"},
      {{"a.tvr", "int i;", "--wait"}, "1|a.tvr|int i;"},
      {{"--wait", "a.tvr"}, "1|a.tvr|"},
      {{"--", "a.tvr", "-1"}, "0|a.tvr|-1"},
      {{"--help"}, "help"},
      {{"a.tvr", "-h"}, "help"},
      {{}, "no script file given"},
      {{"--wait"}, "no script file given"},
      {{"a.tvr", "init", "more"}, "one script file and one initial text at most"},
      {{"--wait=1", "a.tvr"}, "--wait takes no value"},
      {{"--wiat", "a.tvr"}, "unknown option --wiat"},
  };
  // A new options struct for each case keeps the wait flag or init text of one case out of the
  // next.
  for (const auto& c : cases) {
    ScriptToolOptions o;
    std::string error;
    std::string shape = error;
    // On failure the error text is the shape and the options are not looked at. On success the
    // bool prints as 0 or 1, so a.tvr, "int i;" and --wait give "1|a.tvr|int i;".
    if (!ParseScriptToolOptions(c.args, o, error))
      shape = error;
    else
      shape = o.help ? "help" : std::to_string(o.wait) + "|" + o.file + "|" + o.init;
    EXPECT_EQ(shape, c.shape);
  }
}

// The tool's answers that need no running service; the runs themselves are
// in the end-to-end tests.
TEST(TovraScriptTool, AWrongCommandLineOrNoServiceEndsWithItsCode) {
  tovra::test::StationHome home;  // a station that does not run
  const std::string socket = tovra::ScriptSocketPath();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit;
    std::string err;  // a part of stderr
  } cases[] = {
      {"no file", {}, 2, "tovra-script: no script file given\nusage: tovra-script [--wait] FILE [INIT]"},
      {"unknown option", {"--bogus", "a.tvr"}, 2, "tovra-script: unknown option --bogus\nusage:"},
      {"three words", {"a.tvr", "init", "more"}, 2, "usage:"},
      {"queued, no service", {"a.tvr"}, 3, "the service is not running (100) at " + socket + "\n"},
      {"waited for, no service", {"--wait", "a.tvr", "int i;"}, 3, "the service is not running (100) at " + socket},
  };
  // The stderr text is searched for as a part, since the usage may follow it, while stdout must
  // stay empty in these failures.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tovra::test::ProgramRun run = tovra::test::RunBuilt("tovra-script", c.args);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Help that was asked for is a success: the usage goes to stdout with exit 0 and nothing to
  // stderr.
  const tovra::test::ProgramRun help = tovra::test::RunBuilt("tovra-script", {"--help"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_EQ(help.out, tovra::kScriptToolUsage);
  EXPECT_EQ(help.err, "");
}

}  // namespace
