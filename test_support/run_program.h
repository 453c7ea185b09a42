// Runs a program the way a test needs it: an argument vector (never a shell,
// so no argument is split, quoted or expanded), optional text on its stdin,
// variables added to its environment, and its exit code, stdout and stderr
// apart once it has ended.
//
//   ProgramRun r = RunBuilt("tovra-reg", {"query", "Software"});
//   EXPECT_EQ(r.exit, 0) << r.err;
//   ProgramRun s = RunProgram({"sqlite3", db, "PRAGMA integrity_check"}, {.input = "", .env = {{"LC_ALL", "C"}}});
//
// The built programs and modules are in the folder that CTest names in
// TOVRA_TEST_BIN (cmake/Tovra.cmake); outside CTest that variable must be set
// by hand. Both outputs are read while the input is written, so a program
// that talks a lot before it has read everything does not hang the test.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::test {

// The initializers let a call name only what it sets without a warning.
struct RunOptions {
  std::string input = {};                                     // its stdin, then end of file
  std::vector<std::pair<std::string, std::string>> env = {};  // set for it alone, over ours
  std::string cwd = {};                                       // its working folder; empty: ours
};

struct ProgramRun {
  int exit = -1;    // its exit code; -1 when a signal ended it or it did not start
  std::string out;  // what it wrote to stdout
  std::string err;  // what it wrote to stderr, or why it did not start
};

// argv[0] is a path, or a name looked up in PATH.
ProgramRun RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// The file of that name in the build's program folder ($TOVRA_TEST_BIN);
// throws std::runtime_error when the variable is not set.
std::string BuiltFile(std::string_view name);

// RunProgram of the built program of that name.
ProgramRun RunBuilt(std::string_view name, const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace tovra::test
