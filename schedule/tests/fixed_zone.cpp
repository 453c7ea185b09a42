// Every schedule test runs in one fixed zone, so that nothing depends on the
// machine's: rule times are local times without zone and must not move.
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

class FixedZone : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
};

const auto* const kZone = ::testing::AddGlobalTestEnvironment(new FixedZone);

}  // namespace
