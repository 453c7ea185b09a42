// The control panel's command line:
//   tovra-cpl [--global-names] [--module FILE]... [--script FILE]
// --global-names  answer the pages' QUERYGLOBALNAMES with 1 (use "Global\" names);
// --module FILE   load this page library (repeatable) instead of the ones
//                 beside the program (Cordane.so, Halvery.so);
// --script FILE   run a test script (cpl_script.h) once the window is shown;
// --help, -h      the usage on stdout (platform/tool_options.h reads the line).
#pragma once

#include <string>
#include <vector>

namespace tovra::cpl {

// The page libraries looked for beside the program when no --module is given.
inline constexpr const char* kDefaultModules[] = {"Cordane.so", "Halvery.so"};

inline constexpr const char* kCplUsage =
    "usage: tovra-cpl [--global-names] [--module FILE]... [--script FILE]\n"
    "       tovra-cpl --help\n"
    "Shows the station's configuration pages.\n"
    "  --global-names   the pages use \"Global\\\" names for the station's objects\n"
    "  --module FILE    load this page library (repeatable) instead of Cordane.so and Halvery.so\n"
    "  --script FILE    run a test script once the window is shown\n";

struct CplOptions {
  bool help = false;  // --help or -h: the usage, nothing else read
  bool global_names = false;
  std::vector<std::string> modules;
  std::string script;
};

// Parses the arguments after the program name; false with error set for an
// unknown option, one without its value, or an argument that is no option.
bool ParseCplArguments(const std::vector<std::string>& args, CplOptions& out, std::string& error);

}  // namespace tovra::cpl
