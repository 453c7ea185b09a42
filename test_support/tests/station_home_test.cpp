/*
 * Checks that environment changes last only as long as the object that made them, first for one
 * variable and then for a whole station. Each test puts known values in place, opens an inner
 * block for the object, and compares again once the block has ended. The order matters: the old
 * values come back when the object goes, so the final checks must stand outside the block.
 */
#include "test_support/station_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "test_support/run_program.h"
#include "test_support/text_files.h"

namespace tovra::test {
namespace {

// Tells an unset variable from an empty one, which a restore must keep apart; the child program
// prints the same word for unset.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "(unset)";
}

TEST(ScopedEnv, PutsBackWhatWasThere) {
  constexpr const char* kName = "TOVRA_TEST_SCOPED";
  const std::optional<std::string> befores[] = {std::nullopt, "", "old"};
  enum Change { kNone, kSet, kUnset };
  for (const auto& before : befores) {
    for (Change change : {kNone, kSet, kUnset}) {
      if (before) ::setenv(kName, before->c_str(), 1);
      else ::unsetenv(kName);
      const std::string was = Env(kName);
      {
        ScopedEnv e(kName);
        if (change == kSet) e.Set("new");
        if (change == kUnset) e.Unset();
        EXPECT_EQ(Env(kName), change == kSet ? "new" : change == kUnset ? "(unset)" : was);
      }
      EXPECT_EQ(Env(kName), was) << "change " << change;
    }
  }
  ::unsetenv(kName);
}

TEST(StationHome, SetsTheStationForItsLifeAndPutsBackWhatWasThere) {
  // Two variables set and one unset, so that both kinds of restore are seen; these outer guards
  // then give the real environment back.
  ScopedEnv home("TOVRA_HOME", "/srv/before"), run("TOVRA_RUN"), config("XDG_CONFIG_HOME", "/srv/config");
  run.Unset();
  std::string folder;
  {
    StationHome station;
    folder = station.folder().path();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(station.home(), folder + "/home");
    EXPECT_EQ(Env("TOVRA_HOME"), folder + "/home");
    EXPECT_EQ(Env("TOVRA_RUN"), folder + "/home/run");
    EXPECT_EQ(Env("XDG_CONFIG_HOME"), folder + "/home-cfg");
    WriteText(station.home() + "/etc/kept", "first");

    station.Use("second");
    EXPECT_EQ(station.home(), folder + "/second");
    EXPECT_EQ(Env("TOVRA_HOME"), folder + "/second");
    EXPECT_EQ(Env("TOVRA_RUN"), folder + "/second/run");
    EXPECT_EQ(Env("XDG_CONFIG_HOME"), folder + "/second-cfg");
    EXPECT_EQ(ReadText(folder + "/home/etc/kept"), "first");
    // The programs a test starts work in the same station.
    EXPECT_EQ(RunBuilt("tovra-test-child", {"env", "TOVRA_RUN"}).out, folder + "/second/run");
  }
  EXPECT_EQ(Env("TOVRA_HOME"), "/srv/before");
  EXPECT_EQ(Env("TOVRA_RUN"), "(unset)");
  EXPECT_EQ(Env("XDG_CONFIG_HOME"), "/srv/config");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace tovra::test
