// The test plug-in module's file, as the plug-in tests load and register it.
#pragma once

#include <filesystem>
#include <string>

#include "test_support/run_program.h"

inline std::string ModuleFile() {
  return std::filesystem::weakly_canonical(tovra::test::BuiltFile("ZqTestModule.so")).string();
}
