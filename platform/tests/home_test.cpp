#include "platform/home.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) { had_ = true; old_ = v; }
  }
  ~EnvGuard() {
    if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
  }
 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(Home, DefaultsAndOverrides) {
  EnvGuard h("TOVRA_HOME"), r("TOVRA_RUN"), x("XDG_CONFIG_HOME"), home("HOME");
  unsetenv("TOVRA_HOME");
  unsetenv("TOVRA_RUN");
  EXPECT_EQ(tovra::HomeDir(), "/var/lib/tovra");
  EXPECT_EQ(tovra::RunDir(), "/var/lib/tovra/run");
  EXPECT_EQ(tovra::MachineRegistryPath(), "/var/lib/tovra/etc/registry.db");

  setenv("TOVRA_HOME", "/tmp/station/", 1);
  EXPECT_EQ(tovra::HomeDir(), "/tmp/station");
  EXPECT_EQ(tovra::HomeSubdir("log"), "/tmp/station/log");
  EXPECT_EQ(tovra::RunDir(), "/tmp/station/run");
  setenv("TOVRA_RUN", "/run/tovra", 1);
  EXPECT_EQ(tovra::RunDir(), "/run/tovra");

  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(tovra::UserRegistryPath(), "/tmp/cfg/tovra/registry.db");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/op", 1);
  EXPECT_EQ(tovra::UserRegistryPath(), "/home/op/.config/tovra/registry.db");
}

}  // namespace
