// The command line of zqreg (platform/tool_options.h reads it):
//
//   zqreg [-u] MODULE.so
#pragma once

#include <string>
#include <vector>

#include "platform/tool_options.h"

namespace tovra {

inline constexpr const char* kZqregUsage =
    "usage: zqreg [-u] MODULE.so\n"
    "       zqreg --help\n"
    "Registers the classes of a plug-in module in the machine registry.\n"
    "  -u, --unregister   remove its registration instead\n";

struct ZqregOptions {
  bool help = false;
  bool unregister = false;
  std::string module;
};

// false with one line in error.
inline bool ParseZqregOptions(const std::vector<std::string>& args, ZqregOptions& out, std::string& error) {
  static constexpr ToolOption kOptions[] = {{"unregister", 'u', false}};
  ToolArguments parsed;
  // kPermute accepts options after the operand too, so m.so -u and -u m.so read the same; after
  // --, -m.so is taken as the module.
  if (!ParseToolArguments(args, kOptions, ToolOrder::kPermute, parsed, error)) return false;
  ZqregOptions options;
  options.help = parsed.help;
  // Help needs no module: the operand count is skipped and the other fields keep their defaults.
  if (!options.help) {
    if (parsed.operands.size() != 1) {
      error = parsed.operands.empty() ? "no module given" : "one module at a time";
      return false;
    }
    options.unregister = parsed.Has("unregister");
    options.module = parsed.operands[0];
  }
  // Reached only on success, so a failed parse leaves the caller's out as it was.
  out = std::move(options);
  return true;
}

}  // namespace tovra
