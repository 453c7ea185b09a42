// A station home of its own per test, with the service key at hand.
#pragma once

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "platform/registry.h"
#include "platform/tests/temp_dir.h"
#include "service/service_key.h"

namespace tovra::testing {

class ServiceHome : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TOVRA_HOME", home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
  }

  std::string home() const { return dir_ / "home"; }
  // The service key, created when missing.
  RegKey ServiceKey() {
    RegKey key;
    EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, kServiceKey), ERROR_SUCCESS);
    return key;
  }

  tovra::test::TempDir dir_;
};

}  // namespace tovra::testing
