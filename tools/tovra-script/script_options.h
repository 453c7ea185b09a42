// The command line of tovra-script (platform/tool_options.h reads it):
//
//   tovra-script [--wait] FILE [INIT]
//
// FILE is the script, INIT its initial text; "--" before an INIT that begins
// with "-".
#pragma once

#include <string>
#include <vector>

namespace tovra {

inline constexpr const char* kScriptToolUsage =
    "usage: tovra-script [--wait] FILE [INIT]\n"
    "       tovra-script --help\n"
    "Runs FILE inside the running station (its socket $TOVRA_RUN/TovraSrv.sock).\n"
    "  --wait   wait for the end of the run and print its exit value and error\n"
    "Exit codes: 0 queued or ended without error, 1 ended with an error,\n"
    "2 a wrong command line, 3 the station could not be used.\n";

struct ScriptToolOptions {
  bool help = false;
  bool wait = false;
  std::string file;
  std::string init;
};

// false with one line in error.
bool ParseScriptToolOptions(const std::vector<std::string>& args, ScriptToolOptions& out, std::string& error);

}  // namespace tovra
