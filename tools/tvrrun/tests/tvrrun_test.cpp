#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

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
      {{}, 2, "", "usage: tvrrun"},
      {{"-e"}, 2, "", "usage: tvrrun"},
      {{"-x", "f"}, 2, "", "usage: tvrrun"},
      {{"-e", "exit 1;", "extra"}, 2, "", "usage: tvrrun"},
  };
  for (const auto& c : cases) {
    const ProgramRun got = Run(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(got.exit, c.status) << shown << got.err;
    EXPECT_EQ(got.out, c.out) << shown;
    EXPECT_EQ(got.err.rfind(c.err, 0), 0u) << shown << ": " << got.err;
    if (c.err.empty()) {
      EXPECT_EQ(got.err, "") << shown;
    }
  }
}

}  // namespace
