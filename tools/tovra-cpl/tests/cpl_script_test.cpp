#include <cstdint>
#include <filesystem>
#include <utility>
#include <gtest/gtest.h>

#include "confpages/framework/tests/page_home.h"
#include "test_support/run_program.h"
#include "test_support/station_home.h"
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

// The width and height of a PNG file, from its header; 0 x 0 when it is not one.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& path) {
  const std::string png = test::ReadText(path);
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  const auto at = [&](std::size_t i) {
    return (std::uint32_t(std::uint8_t(png[i])) << 24) | (std::uint32_t(std::uint8_t(png[i + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[i + 2])) << 8) | std::uint32_t(std::uint8_t(png[i + 3]));
  };
  return {at(16), at(20)};
}

// The panel follows the desktop's scale: at a factor of 2 it opens twice as
// large in the screen's pixels, its texts and pages with it.
TEST(CplScale, TheWindowFollowsTheDesktopsScale) {
  const test::StationHome home;
  const std::string script =
      std::string(std::getenv("TOVRA_SOURCE_DIR")) + "/tools/tovra-cpl/tests/scripts/scaled/script.txt";
  std::pair<std::uint32_t, std::uint32_t> sizes[2];
  for (int scale = 1; scale <= 2; ++scale) {
    const std::filesystem::path out = std::filesystem::absolute("cpl-script-out") / ("scale" + std::to_string(scale));
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const tovra::test::ProgramRun run = tovra::test::RunBuilt(
        "tovra-cpl", {"--module", tovra::test::BuiltFile("ConfPageFixture.so"), "--script", script},
        {.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"QT_SCALE_FACTOR", std::to_string(scale)}}, .cwd = out.string()});
    ASSERT_EQ(run.exit, 0) << run.out << run.err;
    sizes[scale - 1] = PngSize((out / "panel.png").string());
    ASSERT_GT(sizes[scale - 1].first, 0u) << "no grab at scale " << scale;
  }
  EXPECT_EQ(sizes[1].first, 2 * sizes[0].first);
  EXPECT_EQ(sizes[1].second, 2 * sizes[0].second);
}

}  // namespace
