/*
 * Derives three paths from one name and points the variables at them, without making the folders.
 */
#include "test_support/station_home.h"

namespace tovra::test {

StationHome::StationHome() { Use("home"); }

void StationHome::Use(const std::string& name) {
  home_ = folder_ / name;
  home_env_.Set(home_);
  run_env_.Set(home_ + "/run");
  config_env_.Set(home_ + "-cfg");
}

}  // namespace tovra::test
