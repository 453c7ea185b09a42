// The control panel's command line:
//   tovra-cpl [--global-names] [--module FILE]... [--script FILE]
// --global-names  answer the pages' QUERYGLOBALNAMES with 1 (use "Global\" names);
// --module FILE   load this page library (repeatable) instead of the ones
//                 beside the program (Cordane.so, Halvery.so);
// --script FILE   run a test script (cpl_script.h) once the window is shown.
#pragma once

#include <string>
#include <vector>

namespace tovra::cpl {

// The page libraries looked for beside the program when no --module is given.
inline constexpr const char* kDefaultModules[] = {"Cordane.so", "Halvery.so"};

struct CplOptions {
  bool global_names = false;
  std::vector<std::string> modules;
  std::string script;
};

// Parses the arguments after the program name; false with error set for an
// unknown option or one without its value.
bool ParseCplArguments(const std::vector<std::string>& args, CplOptions& out, std::string& error);

}  // namespace tovra::cpl
