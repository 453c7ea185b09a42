#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TvrrunTest : public ::testing::Test {
 protected:
  TvrrunTest() {
    char pattern[] = "/tmp/tvrrun-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream(dir_ / "named.tvr") << "exit Name + \"!\";";
    std::ofstream(dir_ / "fails.tvr") << "int i = 0;\nthrow \"bad\";";
  }
  ~TvrrunTest() override { fs::remove_all(dir_); }

  Outcome Run(std::vector<std::string> args) {
    const std::string program = std::string(std::getenv("TOVRA_TEST_BIN")) + "/tvrrun";
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }

  fs::path dir_;
};

struct Case {
  std::vector<std::string> args;  // "@" stands for the test's folder
  int status;
  std::string out;
  std::string err;
};

TEST_F(TvrrunTest, RunsAndReportsTheEnd) {
  const std::string at = dir_.string();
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
    const Outcome got = Run(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(got.status, c.status) << shown << got.err;
    EXPECT_EQ(got.out, c.out) << shown;
    EXPECT_EQ(got.err.rfind(c.err, 0), 0u) << shown << ": " << got.err;
    if (c.err.empty()) {
      EXPECT_EQ(got.err, "") << shown;
    }
  }
}

}  // namespace
