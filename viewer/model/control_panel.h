// "Tovra Configuration": the control panel tovra-cpl, started from the
// viewer's own folder with posix_spawn (no shell, no PATH search), its
// output on /dev/null and nobody waiting for it.
#pragma once

#include <string>

namespace tovra::viewer {

inline constexpr const char* kControlPanelProgram = "tovra-cpl";

// False when it could not be started.
bool LaunchControlPanel(const std::string& folder);

}  // namespace tovra::viewer
