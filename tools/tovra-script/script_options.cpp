/*
 * Turns the arguments of tovra-script into a ScriptToolOptions, filling a local copy first so that
 * out changes only on success.
 */
#include "tools/tovra-script/script_options.h"

#include "platform/tool_options.h"

namespace tovra {

bool ParseScriptToolOptions(const std::vector<std::string>& args, ScriptToolOptions& out, std::string& error) {
  static constexpr ToolOption kOptions[] = {{"wait", 0, false}};
  ToolArguments parsed;
  if (!ParseToolArguments(args, kOptions, ToolOrder::kPermute, parsed, error)) return false;
  ScriptToolOptions options;
  options.help = parsed.help;
  // Help skips the operand checks, so "--help" works without a script file.
  if (!options.help) {
    if (parsed.operands.empty()) {
      error = "no script file given";
      return false;
    }
    // The second operand is the optional initial text; a third is an error.
    if (parsed.operands.size() > 2) {
      error = "one script file and one initial text at most";
      return false;
    }
    options.wait = parsed.Has("wait");
    options.file = parsed.operands[0];
    if (parsed.operands.size() > 1) options.init = parsed.operands[1];
  }
  out = std::move(options);
  return true;
}

}  // namespace tovra
