// The station home of the plug-in tests, and the test module's file.
#pragma once

#include "platform/tests/station_home.h"

class StationHome : public tovra::testing::StationHome {
 public:
  static std::string ModuleFile() { return tovra::testing::BinFile("ZqTestModule.so"); }
};
