// A station home of its own per test, with the service key at hand.
#pragma once

#include <gtest/gtest.h>
#include <string>

#include "platform/registry.h"
#include "test_support/station_home.h"
#include "service/service_key.h"

namespace tovra::test {

class ServiceHome : public ::testing::Test {
 protected:
  std::string home() const { return station_.home(); }
  // The service key, created when missing.
  RegKey ServiceKey() {
    RegKey key;
    EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, kServiceKey), ERROR_SUCCESS);
    return key;
  }

  tovra::test::StationHome station_;
};

}  // namespace tovra::test
