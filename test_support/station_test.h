// A GoogleTest fixture whose every test runs in a station home of its own
// (station_home.h).
#pragma once

#include <gtest/gtest.h>

#include "test_support/station_home.h"

namespace tovra::test {

class StationTest : public ::testing::Test {
 protected:
  StationHome home_;
};

}  // namespace tovra::test
