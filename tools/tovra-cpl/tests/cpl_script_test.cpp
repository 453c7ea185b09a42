#include <filesystem>
#include <gtest/gtest.h>

#include "confpages/framework/tests/page_home.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"

namespace {

using namespace tovra;

struct ScriptCase {
  const char* name;                // the folder below tests/scripts with script.txt
  std::vector<std::string> dumps;  // the dumps compared with the folder's copies
};

class CplScript : public test::PageHome, public ::testing::WithParamInterface<ScriptCase> {};

// Runs tovra-cpl offscreen over the fixture pages with the case's script. The
// dumps must match exactly; they and the grabbed PNGs stay in the build
// folder's cpl-script-out/<case> for a look.
TEST_P(CplScript, DumpsMatch) {
  const ScriptCase& c = GetParam();
  const std::string cases = std::string(std::getenv("TOVRA_SOURCE_DIR")) + "/tools/tovra-cpl/tests/scripts/";
  const std::filesystem::path out = std::filesystem::absolute("cpl-script-out") / c.name;
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const tovra::test::ProgramRun run = tovra::test::RunBuilt(
      "tovra-cpl", {"--module", tovra::test::BuiltFile("ConfPageFixture.so"), "--script", cases + c.name + "/script.txt"},
      {.cwd = out.string()});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  for (const std::string& dump : c.dumps) {
    EXPECT_EQ(test::ReadText((out / dump).string()), test::ReadText(cases + c.name + "/" + dump))
        << dump << " differs; the new one is in " << out.string();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CplScript, ::testing::Values(
    ScriptCase{"apply_and_keys", {"start.json", "typed.json", "applied.json", "throwing.json"}},
    ScriptCase{"restart_notice", {"notice.json"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
