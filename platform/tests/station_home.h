// Test helpers shared by every folder's tests: a temporary station home per
// test, and running one of the built programs.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace tovra::testing {

// Points TOVRA_HOME and XDG_CONFIG_HOME into a fresh folder for the test and
// removes it afterwards.
class StationHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovra-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    UseHome("home");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Switches this process, and the programs it runs, to another home below dir_.
  void UseHome(const std::string& name) {
    setenv("TOVRA_HOME", (dir_ + "/" + name).c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/" + name + "-cfg").c_str(), 1);
  }

  std::string dir_;
};

// A file of the build's program folder.
inline std::string BinFile(const std::string& name) {
  std::string path = std::getenv("TOVRA_TEST_BIN");
  path += '/';
  path += name;
  return std::filesystem::weakly_canonical(path).string();
}

struct ProgramRun {
  int exit = -1;
  std::string output;  // stdout and stderr together
};

// Runs a command: argv[0] is looked up in PATH unless it holds a '/'.
inline ProgramRun RunCommand(const std::vector<std::string>& argv) {
  std::string cmd;
  for (const std::string& a : argv) {
    if (!cmd.empty()) cmd += ' ';
    cmd += '\'';
    for (char c : a) cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += '\'';
  }
  cmd += " 2>&1";
  ProgramRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  int status = pclose(p);
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Runs a program of the build folder with these arguments.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BinFile(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv);
}

}  // namespace tovra::testing
