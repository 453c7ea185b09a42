// The command line of tvrrun (platform/tool_options.h reads it):
//
//   tvrrun [-I DIR]... [-L DIR]... FILE [INIT]
//   tvrrun [-I DIR]... [-L DIR]... -e TEXT
//
// The first operand ends the options, so that INIT passes as it is.
#pragma once

#include <string>
#include <vector>

#include "platform/tool_options.h"

namespace tovra {

inline constexpr const char* kTvrrunUsage =
    "usage: tvrrun [-I DIR]... [-L DIR]... FILE [INIT]\n"
    "       tvrrun [-I DIR]... [-L DIR]... -e TEXT\n"
    "       tvrrun --help\n"
    "Runs one script and prints its exit value; what the engine logs goes to stderr.\n"
    "  -I DIR    a folder of scripts (include and the script itself), repeatable\n"
    "  -L DIR    a folder of extension libraries, repeatable\n"
    "  -e TEXT   run TEXT as the script\n";

struct TvrrunOptions {
  bool help = false;
  std::string script_path;   // the -I folders, comma-separated
  std::string library_path;  // the -L folders
  bool text_only = false;    // -e
  std::string file;
  std::string init;
};

// false with one line in error.
inline bool ParseTvrrunOptions(const std::vector<std::string>& args, TvrrunOptions& out, std::string& error) {
  static constexpr ToolOption kOptions[] = {{"", 'I', true}, {"", 'L', true}, {"", 'e', true}};
  ToolArguments parsed;
  if (!ParseToolArguments(args, kOptions, ToolOrder::kOptionsBeforeFirst, parsed, error)) return false;
  TvrrunOptions options;
  options.help = parsed.help;
  const auto join = [](const std::vector<std::string>& dirs) {
    std::string list;
    for (const std::string& d : dirs) list += (list.empty() ? "" : ",") + d;
    return list;
  };
  options.script_path = join(parsed.Values("I"));
  options.library_path = join(parsed.Values("L"));
  options.text_only = parsed.Has("e");
  if (options.help) {
  } else if (options.text_only) {
    if (!parsed.operands.empty()) {
      error = "-e takes the script's text: no FILE besides";
      return false;
    }
    options.init = parsed.Value("e");
  } else {
    if (parsed.operands.empty() || parsed.operands.size() > 2) {
      error = parsed.operands.empty() ? "no script given" : "one FILE and one INIT at most";
      return false;
    }
    options.file = parsed.operands[0];
    if (parsed.operands.size() > 1) options.init = parsed.operands[1];
  }
  out = std::move(options);
  return true;
}

}  // namespace tovra
