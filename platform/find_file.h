// Finds a script file or an extension library along a list of folders: the
// engine's search, also used by the configuration pages to find the script
// the service would run.
#pragma once

#include <string>

namespace tovra {

// `folders` is comma-separated; entries are trimmed of blanks, empty ones
// skipped. A name beginning with "/" is answered as it is, unsearched; a
// relative name is tried in each folder in turn (never in the current folder)
// and the first existing one is answered as a full path. Empty: not found.
std::string FindFileInPath(const std::string& name, const std::string& folders);

}  // namespace tovra
