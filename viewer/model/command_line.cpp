/*
 * Checks an argument list and reports by return value, so the caller decides what to print and
 * when to end.
 */
#include "viewer/model/command_line.h"

#include "platform/tool_options.h"

namespace tovra::viewer {

bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // In "-- --help" the scan ends here and help is not asked for.
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

std::string LeftoverArgumentsFault(const std::vector<std::string>& args) {
  ToolArguments parsed;
  std::string error;
  if (!ParseToolArguments(args, {}, ToolOrder::kPermute, parsed, error)) return error;
  if (!parsed.operands.empty()) return "unexpected argument " + parsed.operands.front();
  return {};
}

}  // namespace tovra::viewer
