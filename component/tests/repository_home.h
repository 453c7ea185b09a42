// A station home per test with the repository initialised for it.
#pragma once

#include "component/repository.h"
#include "test_support/station_test.h"

namespace tovra::test {

class RepositoryHome : public StationTest {
 protected:
  void SetUp() override { Repository::Initialize(); }
  void TearDown() override { Repository::Uninitialize(); }
};

}  // namespace tovra::test
