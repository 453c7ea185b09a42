// "Tovra Configuration": the control panel tovra-cpl, started from the
// viewer's own folder with posix_spawn (no shell, no PATH search), its
// output on /dev/null and nobody waiting for it. A panel of this user that
// is already on the window bus is asked forward instead, so that a second
// "Tovra Configuration" does not open a second panel.
#pragma once

#include <string>

namespace tovra::viewer {

inline constexpr const char* kControlPanelProgram = "tovra-cpl";

// False when it could not be started (and no panel was there).
bool LaunchControlPanel(const std::string& folder);

}  // namespace tovra::viewer
