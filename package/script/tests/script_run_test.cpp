// Script tests: tvrrun runs each script of scripts/ with the test's folder in
// Dir, after the script itself has asked for the library with
// RequiresLibrary; the script checks the function results and the test the
// files it leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "package/tests/test_util.h"
#include "test_support/run_program.h"

using namespace pkgtest;

namespace {

class ScriptRunTest : public ::testing::Test {
 protected:
  // A host that cannot load the library fails the run: RequiresLibrary
  // without a value is an error of the script, not a reason to skip.
  tovra::test::ProgramRun Script(const char* name) {
    std::string script = std::getenv("TOVRA_SOURCE_DIR");
    script += "/package/script/tests/scripts/";
    script += name;
    std::string init = "string Dir = \"";
    init += d.path();
    init += "\"; RequiresLibrary(\"TovraPkg\");";
    return tovra::test::RunBuilt("tvrrun", {script, init});
  }
  TempDir d;
};

TEST_F(ScriptRunTest, SplitPackageFromCreateToUnwrap) {
  WriteText(d / "in/a.bin", RandomBytes(250000, 11));
  WriteText(d / "in/b.bin", RandomBytes(250000, 12));
  WriteText(d / "in/sub/c.txt", RandomBytes(200000, 13));
  const tovra::test::ProgramRun r = Script("package_flow.tvr");
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "\"ok\"\n");
  for (const char* f : {"a.bin", "b.bin", "sub/c.txt"})
    EXPECT_EQ(ReadText(d / (std::string("out/") + f)), ReadText(d / (std::string("in/") + f))) << f;
  EXPECT_EQ(FilesBelow(d / "back"), (std::vector<std::string>{"a.bin", "sub", "sub/c.txt"}));
  EXPECT_EQ(ReadText(d / "back/a.bin"), ReadText(d / "in/a.bin"));
  EXPECT_EQ(ReadText(d / "back/sub/c.txt"), ReadText(d / "in/sub/c.txt"));
  for (const char* part : {"p.tpk", "p.1.tpk", "p.2.tpk"}) EXPECT_FALSE(fs::exists(d / part)) << part;
}

TEST_F(ScriptRunTest, BadParametersAnswerTheirTextsAndTouchNothing) {
  const tovra::test::ProgramRun r = Script("bad_parameters.tvr");
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "\"ok\"\n");
  EXPECT_EQ(FilesBelow(d.path()), std::vector<std::string>{});
}

}  // namespace
