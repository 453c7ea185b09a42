// Script tests: tvrrun runs each script of scripts/ with the test's folder in
// Dir, after the script itself has asked for the library with
// RequiresLibrary; the script checks the function results and the test the
// files it leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "package/tests/test_util.h"

using namespace pkgtest;

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

class ScriptRunTest : public ::testing::Test {
 protected:
  Outcome Script(const char* name) {
    std::string script = std::getenv("TOVRA_SOURCE_DIR");
    script += "/package/script/tests/scripts/";
    script += name;
    std::string init = "string Dir = \"";
    init += d.path().string();
    init += "\"; RequiresLibrary(\"TovraPkg\");";
    // The folders are ours (mkdtemp) and no argument holds a single quote.
    std::string command;
    for (const std::string& part : {Tvrrun(), script, init}) {
      command += '\'';
      command += part;
      command += "' ";
    }
    command += ">'" + logs / "out" + "' 2>'" + logs / "err" + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(logs / "out"), ReadFile(logs / "err")};
  }
  static std::string Tvrrun() { return std::string(std::getenv("TOVRA_TEST_BIN")) + "/tvrrun"; }
  // Until the build has tvrrun and the engine its library built-ins, no
  // script can load us.
  static bool NoScriptHost(const Outcome& r) {
    return !fs::exists(Tvrrun()) || r.err.find("(RequiresLibrary) did not return a value") != std::string::npos;
  }
  TempDir d, logs;
};

TEST_F(ScriptRunTest, SplitPackageFromCreateToUnwrap) {
  WriteFile(d / "in/a.bin", RandomBytes(250000, 11));
  WriteFile(d / "in/b.bin", RandomBytes(250000, 12));
  WriteFile(d / "in/sub/c.txt", RandomBytes(200000, 13));
  const Outcome r = Script("package_flow.tvr");
  if (NoScriptHost(r)) GTEST_SKIP() << "no script host that loads extension libraries yet";
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"ok\"\n");
  for (const char* f : {"a.bin", "b.bin", "sub/c.txt"})
    EXPECT_EQ(ReadFile(d / (std::string("out/") + f)), ReadFile(d / (std::string("in/") + f))) << f;
  EXPECT_EQ(FilesBelow(d / "back"), (std::vector<std::string>{"a.bin", "sub", "sub/c.txt"}));
  EXPECT_EQ(ReadFile(d / "back/a.bin"), ReadFile(d / "in/a.bin"));
  EXPECT_EQ(ReadFile(d / "back/sub/c.txt"), ReadFile(d / "in/sub/c.txt"));
  for (const char* part : {"p.tpk", "p.1.tpk", "p.2.tpk"}) EXPECT_FALSE(fs::exists(d / part)) << part;
}

TEST_F(ScriptRunTest, BadParametersAnswerTheirTextsAndTouchNothing) {
  const Outcome r = Script("bad_parameters.tvr");
  if (NoScriptHost(r)) GTEST_SKIP() << "no script host that loads extension libraries yet";
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"ok\"\n");
  EXPECT_EQ(FilesBelow(d.path()), std::vector<std::string>{});
}

}  // namespace
