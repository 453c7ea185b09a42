/*
 * Checks how the station's folders, registry files and shared object names follow from environment
 * variables. Each answer is computed from the variables as they stand at the call, which is why
 * the tests can change them between two checks. Every variable a test changes is first handed to a
 * ScopedEnv. A home is reduced to one absolute spelling before it is compared or hashed.
 */
#include "platform/home.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "test_support/scoped_env.h"

namespace {

using tovra::test::ScopedEnv;

TEST(Home, DefaultsAndOverrides) {
  ScopedEnv h("TOVRA_HOME"), r("TOVRA_RUN"), x("XDG_CONFIG_HOME"), home("HOME");
  unsetenv("TOVRA_HOME");
  unsetenv("TOVRA_RUN");
  EXPECT_EQ(tovra::HomeDir(), "/var/lib/tovra");
  EXPECT_EQ(tovra::RunDir(), "/var/lib/tovra/run");
  EXPECT_EQ(tovra::MachineRegistryPath(), "/var/lib/tovra/etc/registry.db");

  setenv("TOVRA_HOME", "/srv/station/", 1);
  EXPECT_EQ(tovra::HomeDir(), "/srv/station");
  EXPECT_EQ(tovra::HomeSubdir("log"), "/srv/station/log");
  // The run folder follows the home until TOVRA_RUN names another one.
  EXPECT_EQ(tovra::RunDir(), "/srv/station/run");
  setenv("TOVRA_RUN", "/run/tovra", 1);
  EXPECT_EQ(tovra::RunDir(), "/run/tovra");

  setenv("XDG_CONFIG_HOME", "/srv/cfg", 1);
  // XDG_CONFIG_HOME takes precedence over HOME, which adds ".config" when it is used instead.
  EXPECT_EQ(tovra::UserRegistryPath(), "/srv/cfg/tovra/registry.db");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/op", 1);
  EXPECT_EQ(tovra::UserRegistryPath(), "/home/op/.config/tovra/registry.db");
}

// The statistics memory keeps its known name for the default home only;
// every other home gets a name of its own, the same however it is spelt.
TEST(Home, ObjectNamesTellHomesApart) {
  ScopedEnv h("TOVRA_HOME");
  const std::string base = "VequorTovraStatisticsBuffer";
  // A null home stands for the variable being unset, a different case from naming the default path
  // outright; both must give the plain name.
  const auto name_for = [&](const char* home) {
    if (home)
      setenv("TOVRA_HOME", home, 1);
    else
      unsetenv("TOVRA_HOME");
    return tovra::HomeObjectName(base);
  };
  EXPECT_EQ(name_for(nullptr), base);
  EXPECT_EQ(name_for("/var/lib/tovra/"), base);
  EXPECT_EQ(name_for("/var/lib/./tovra"), base);
  // FNV-1a 64 of "/srv/a", as a monitoring program computes it.
  EXPECT_EQ(name_for("/srv/a"), base + "-39aff565700eaeb7");
  EXPECT_EQ(name_for("/srv/a/"), name_for("/srv/a"));
  EXPECT_NE(name_for("/srv/b"), name_for("/srv/a"));
  const std::string cwd = std::filesystem::current_path().string();
  // A relative home is completed with the current folder before hashing, so it shares its name
  // with the absolute spelling.
  EXPECT_EQ(name_for("station-home"), name_for((cwd + "/station-home").c_str()));
}

TEST(Home, RelativePathsLieBelowTheHome) {
  ScopedEnv h("TOVRA_HOME", "/srv/station");
  EXPECT_EQ(tovra::HomePath("log", "TovraSrv.log"), "/srv/station/log/TovraSrv.log");
  EXPECT_EQ(tovra::HomePath("log", "old/TovraSrv.log"), "/srv/station/log/old/TovraSrv.log");
  EXPECT_EQ(tovra::HomePath("log", "/var/log/tovra.log"), "/var/log/tovra.log");
  // An absolute file ignores the home and the subfolder. An empty one stays empty instead of
  // turning into the folder's own path.
  EXPECT_EQ(tovra::HomePath("log", ""), "");
}

}  // namespace
