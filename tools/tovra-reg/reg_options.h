// The command line of tovra-reg (platform/tool_options.h reads it):
//
//   tovra-reg [--user] COMMAND ARGUMENT...
//
// The command ends the options, so that a value's DATA may begin with "-".
#pragma once

#include <string>
#include <vector>

#include "platform/tool_options.h"

namespace tovra {

struct RegOptions {
  bool help = false;
  bool user = false;  // HKEY_CURRENT_USER instead of HKEY_LOCAL_MACHINE
  std::string command;
  std::vector<std::string> args;
};

// false with one line in error.
inline bool ParseRegOptions(const std::vector<std::string>& args, RegOptions& out, std::string& error) {
  static constexpr ToolOption kOptions[] = {{"user", 0, false}};
  ToolArguments parsed;
  if (!ParseToolArguments(args, kOptions, ToolOrder::kOptionsBeforeFirst, parsed, error)) return false;
  RegOptions options;
  options.help = parsed.help;
  options.user = parsed.Has("user");
  if (!options.help) {
    if (parsed.operands.empty()) {
      error = "no command given";
      return false;
    }
    options.command = parsed.operands[0];
    options.args.assign(parsed.operands.begin() + 1, parsed.operands.end());
  }
  out = std::move(options);
  return true;
}

}  // namespace tovra
