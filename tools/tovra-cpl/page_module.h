// A configuration-page library loaded by the control panel: its two entry
// points. The library stays loaded for the life of the program, since Qt keeps
// pointers into the code of the pages it has shown.
#pragma once

#include <string>

#include "confpages/framework/page_exports.h"

namespace tovra::cpl {

struct PageModule {
  std::string file;
  CreateZQConfPageFn create = nullptr;
  FilterDllMsgFn filter = nullptr;
};

// Loads the library; false with error set when it does not load or lacks an
// entry point.
bool LoadPageModule(const std::string& file, PageModule& out, std::string& error);

// The folder of the running program.
std::string ProgramFolder();

}  // namespace tovra::cpl
