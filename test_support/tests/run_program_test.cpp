/*
 * Runs a helper child and a few other names, and checks the exit code, stdout and stderr that come
 * back in a ProgramRun. Child starts the helper, whose first argument picks what it does. Changes
 * to the test's own environment go through ScopedEnv, which puts the old value back when its scope
 * ends, so they do not reach the next test.
 */
#include "test_support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace tovra::test {
namespace {

ProgramRun Child(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return RunBuilt("tovra-test-child", args, options);
}

struct RunCase {
  std::vector<std::string> args;  // of the child program
  RunOptions options;
  int exit;
  std::string out, err;
};

TEST(RunBuilt, ArgumentsInputEnvironmentAndOutputsApart) {
  TempDir t;
  ScopedEnv ours("TOVRA_TEST_RUN_VALUE", "ours");
  // Were the argument handed to a shell, the command substitution would create shell-ran; the
  // check after the loop looks for that file.
  const std::string touch = "$(touch " + (t / "shell-ran") + ")";
  // The child prints getcwd, which has symbolic links resolved, so with a $TMPDIR reached through
  // a link t.path() itself would not match.
  const std::string cwd = std::filesystem::canonical(t.path()).string();
  const RunCase cases[] = {
      {{"args", "two words", touch, "*", "'q' \"r\";|&", ""}, {}, 0, "two words\n" + touch + "\n*\n'q' \"r\";|&\n\n", ""},
      {{"cat"}, {.input = "line\nno newline"}, 0, "line\nno newline", "end"},
      {{"cat"}, {}, 0, "", "end"},
      {{"env", "TOVRA_TEST_RUN_VALUE"}, {}, 0, "ours", ""},
      {{"env", "TOVRA_TEST_RUN_VALUE"}, {.env = {{"TOVRA_TEST_RUN_VALUE", "a=b"}}}, 0, "a=b", ""},
      {{"env", "TOVRA_TEST_RUN_OTHER"}, {.env = {{"TOVRA_TEST_RUN_OTHER", ""}}}, 0, "", ""},
      {{"env", "TOVRA_TEST_RUN_OTHER"}, {}, 0, "(unset)", ""},
      {{"cwd"}, {.cwd = t.path()}, 0, cwd, ""},
      {{"exit", "7"}, {}, 7, "", ""},
      {{"kill"}, {}, -1, "", ""},
  };
  for (const auto& c : cases) {
    const ProgramRun r = Child(c.args, c.options);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exit, c.exit) << shown << r.err;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
  }
  EXPECT_FALSE(std::filesystem::exists(t / "shell-ran")) << "a shell saw the arguments";
  EXPECT_STREQ(std::getenv("TOVRA_TEST_RUN_VALUE"), "ours") << "additions are the program's alone";
}

// Far more than a pipe holds, each way: writing all input before reading, or
// one output before the other, would hang here.
TEST(RunBuilt, MuchInputAndOutputAtOnce) {
  const std::string big(1 << 20, 'b');
  const ProgramRun cat = Child({"cat"}, {.input = big});
  EXPECT_EQ(cat.exit, 0);
  // Compared inside EXPECT_TRUE so that a mismatch prints a size and not a megabyte of text.
  EXPECT_TRUE(cat.out == big) << cat.out.size() << " bytes";
  EXPECT_EQ(cat.err, "end");

  // Reads nothing and ends: the input left over is dropped, and no SIGPIPE ends us.
  const ProgramRun chatter = Child({"chatter", std::to_string(big.size())}, {.input = big});
  EXPECT_EQ(chatter.exit, 0);
  EXPECT_EQ(chatter.out.size(), big.size());
  EXPECT_EQ(chatter.err.size(), big.size());
}

TEST(RunProgram, NamesAreLookedUpInPathAndWhatCannotStartIsSaid) {
  EXPECT_EQ(RunProgram({"false"}).exit, 1);
  const ProgramRun missing = RunProgram({"tovra-no-such-program", "x"});
  EXPECT_EQ(missing.exit, -1);
  EXPECT_NE(missing.err.find("cannot start tovra-no-such-program"), std::string::npos) << missing.err;
  EXPECT_EQ(RunProgram({}).exit, -1);

  EXPECT_EQ(BuiltFile("tvrrun"), std::string(std::getenv("TOVRA_TEST_BIN")) + "/tvrrun");
  // Keeps the value for later tests that look up built programs. It comes after the getenv above,
  // which would hand std::string a null pointer once the variable is unset.
  ScopedEnv bin("TOVRA_TEST_BIN");
  bin.Unset();
  EXPECT_THROW(BuiltFile("tvrrun"), std::runtime_error);
}

}  // namespace
}  // namespace tovra::test
