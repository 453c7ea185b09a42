// One viewer per desktop: the first start holds the lock file
// "TovraVeskalSingleInstanceMutex" in $XDG_RUNTIME_DIR (the user's own
// folder for this session; the station's run folder when it is not set or
// not there), and
// a second start asks the running viewer's window, found on the window bus by
// its title, to restore, show and raise itself.
#pragma once

#include <memory>
#include <string>

#include "platform/named_mutex.h"

namespace tovra::viewer {

inline constexpr const char* kSingleInstanceName = "TovraVeskalSingleInstanceMutex";
// The bus message that asks the viewer to come forward.
inline constexpr const char* kRestoreMessageName = "TovraVeskalRestore";

std::string SingleInstancePath();
// Null when another viewer of this user holds it (or it cannot be made).
std::unique_ptr<NamedMutex> TakeSingleInstance();
// Posts the restore message to every window of this user titled title;
// false when there is none.
bool RaiseRunningViewer(const std::string& title);
// The same with the restore message of that name.
bool RaiseWindows(const std::string& title, const std::string& restore_message);

}  // namespace tovra::viewer
