// A station home per test with the repository initialised for it.
#pragma once

#include "component/repository.h"
#include "platform/tests/station_home.h"

namespace tovra::testing {

template <class Home = StationHome>
class RepositoryHome : public Home {
 protected:
  void SetUp() override {
    Home::SetUp();
    Repository::Initialize();
  }
  void TearDown() override {
    Repository::Uninitialize();
    Home::TearDown();
  }
};

}  // namespace tovra::testing
