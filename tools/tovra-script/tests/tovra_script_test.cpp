#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/station_home.h"

namespace {

// The tool's answers that need no running service; the runs themselves are
// in the end-to-end tests.
TEST(TovraScriptTool, AWrongCommandLineOrNoServiceEndsWithItsCode) {
  tovra::test::StationHome home;  // a station that does not run
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit;
    std::string err;  // a part of stderr
  } cases[] = {
      {"no file", {}, 64, "usage: tovra-script FILE [INIT] [--wait]"},
      {"only --wait", {"--wait"}, 64, "usage:"},
      {"three words", {"a.tvr", "init", "more"}, 64, "usage:"},
      {"queued, no service", {"a.tvr"}, 2, "the service is not running"},
      {"waited for, no service", {"--wait", "a.tvr", "int i;"}, 2, "the service is not running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tovra::test::ProgramRun run = tovra::test::RunBuilt("tovra-script", c.args);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
