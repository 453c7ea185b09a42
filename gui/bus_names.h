// The names the station's windows have on the window bus, for the processes
// that look for them (Qt-free).
#pragma once

namespace tovra::gui {

// The control panel tovra-cpl: its class, title and restore message.
inline constexpr const char* kControlPanelClass = "TovraCplFrame";
inline constexpr const char* kControlPanelTitle = "Tovra Configuration";
inline constexpr const char* kControlPanelRestore = "TovraCplRestore";

}  // namespace tovra::gui
