#include "platform/home.h"

#include <cstdlib>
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
  EXPECT_EQ(tovra::RunDir(), "/srv/station/run");
  setenv("TOVRA_RUN", "/run/tovra", 1);
  EXPECT_EQ(tovra::RunDir(), "/run/tovra");

  setenv("XDG_CONFIG_HOME", "/srv/cfg", 1);
  EXPECT_EQ(tovra::UserRegistryPath(), "/srv/cfg/tovra/registry.db");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/op", 1);
  EXPECT_EQ(tovra::UserRegistryPath(), "/home/op/.config/tovra/registry.db");
}

}  // namespace
