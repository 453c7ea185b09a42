/*
 * Turns the argument words into a CplOptions by way of the shared tool parser, and fills the
 * caller's struct only once the whole line has been accepted.
 */
#include "tools/tovra-cpl/cpl_options.h"

#include "platform/tool_options.h"

namespace tovra::cpl {

bool ParseCplArguments(const std::vector<std::string>& args, CplOptions& out, std::string& error) {
  static constexpr ToolOption kOptions[] = {
      {"global-names", 0, false}, {"module", 0, true}, {"script", 0, true}};
  ToolArguments parsed;
  if (!ParseToolArguments(args, kOptions, ToolOrder::kPermute, parsed, error)) return false;
  CplOptions options;
  options.help = parsed.help;
  // With help set, a stray operand is no error and the other fields keep their defaults.
  if (!options.help) {
    if (!parsed.operands.empty()) {
      error = "unexpected argument \"" + parsed.operands[0] + "\"";
      return false;
    }
    options.global_names = parsed.Has("global-names");
    options.modules = parsed.Values("module");
    options.script = parsed.Value("script");
  }
  out = std::move(options);
  return true;
}

}  // namespace tovra::cpl
