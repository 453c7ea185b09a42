/*
 * Checks tvrrun at two levels: the built program runs small scripts and is judged by exit status,
 * stdout and stderr, and the option parser is called directly with argument lists. Each test walks
 * a table, so a new case is a new row. The scripts that runs name by file are written to the
 * test's temporary folder first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"
#include "tools/tvrrun/tvrrun_options.h"

namespace {

using tovra::test::ProgramRun;

class TvrrunTest : public ::testing::Test {
 protected:
  TvrrunTest() {
    tovra::test::WriteText(dir_ / "named.tvr", "exit Name + \"!\";");
    tovra::test::WriteText(dir_ / "fails.tvr", "int i = 0;\nthrow \"bad\";");
  }

  ProgramRun Run(const std::vector<std::string>& args) { return tovra::test::RunBuilt("tvrrun", args); }

  tovra::test::TempDir dir_;
};

struct Case {
  std::vector<std::string> args;  // "@" stands for the test's folder
  int status;
  std::string out;
  std::string err;
};

TEST_F(TvrrunTest, RunsAndReportsTheEnd) {
  const std::string at = dir_.path();
  const Case cases[] = {
      {{"-e", "exit 1 + 2;"}, 0, "3\n", ""},
      {{"-e", "exit [\"k\" => {1, \"a\"}];"}, 0, "[\"k\"=>{1,\"a\"}]\n", ""},
      {{"-e", "int quiet = 1;"}, 0, "", ""},
      {{"-e", "break;"}, 1, "", "Runtime Error: break command outside of loop.\n"},
      {{"-I", at, "named.tvr", "Name = \"n\";"}, 0, "\"n!\"\n", ""},
      {{"-I", "/nonexistent", "-I", at, "fails.tvr"}, 1, "", "Runtime Error: " + at + "/fails.tvr, line 2: "},
      {{}, 2, "", "tvrrun: no script given\nusage: tvrrun"},
      {{"-e"}, 2, "", "tvrrun: -e needs a value\nusage: tvrrun"},
      {{"-x", "f"}, 2, "", "tvrrun: unknown option -x\nusage: tvrrun"},
      {{"-e", "exit 1;", "extra"}, 2, "", "tvrrun: -e takes the script's text: no FILE besides\nusage: tvrrun"},
      {{"--help"}, 0, tovra::kTvrrunUsage, ""},
      {{"-e", "exit 4;", "-h"}, 0, tovra::kTvrrunUsage, ""},
  };
  for (const auto& c : cases) {
    const ProgramRun got = Run(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(got.exit, c.status) << shown << got.err;
    EXPECT_EQ(got.out, c.out) << shown;
    EXPECT_EQ(got.err.rfind(c.err, 0), 0u) << shown << ": " << got.err;
    // An empty prefix matches any text, so silence on stderr needs a check of its own.
    if (c.err.empty()) {
      EXPECT_EQ(got.err, "") << shown;
    }
  }
}

TEST(TvrrunOptions, OptionsStopAtTheScript) {
  const struct {
    std::vector<std::string> args;
    const char* shape;  // I|L|file|init, "-e:" and the text, "help", or the error
  } cases[] = {
      {{"a.tvr"}, "||a.tvr|"},
      {{"-I", "x", "-Iy", "-L", "l", "a.tvr", "-I"}, "x,y|l|a.tvr|-I"},
      {{"--", "-a.tvr"}, "||-a.tvr|"},
      {{"-e", "exit 1;"}, "-e:exit 1;"},
      {{"-I", "x", "-e", "-1"}, "-e:-1"},
      {{"a.tvr", "-h"}, "||a.tvr|-h"},  // after the script, INIT
      {{"-h", "a.tvr"}, "help"},
      {{"--include", "x"}, "unknown option --include"},
      {{"a.tvr", "b", "c"}, "one FILE and one INIT at most"},
  };
  for (const auto& c : cases) {
    tovra::TvrrunOptions o;
    std::string error;
    std::string shape;
    // Help is asked before text_only because -e with -h sets both. The -e shape leaves out the
    // folders: -I x -e -1 gives "-e:-1".
    if (!tovra::ParseTvrrunOptions(c.args, o, error))
      shape = error;
    else if (o.help)
      shape = "help";
    else if (o.text_only)
      shape = "-e:" + o.init;
    else
      shape = o.script_path + "|" + o.library_path + "|" + o.file + "|" + o.init;
    EXPECT_EQ(shape, c.shape);
  }
}

}  // namespace
