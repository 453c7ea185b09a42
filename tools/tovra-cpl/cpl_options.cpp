#include "tools/tovra-cpl/cpl_options.h"

namespace tovra::cpl {

bool ParseCplArguments(const std::vector<std::string>& args, CplOptions& out, std::string& error) {
  CplOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--global-names") {
      options.global_names = true;
      continue;
    }
    if (arg != "--module" && arg != "--script") {
      error = "unknown argument \"" + arg + "\"";
      return false;
    }
    if (i + 1 == args.size()) {
      error = arg + " needs a file";
      return false;
    }
    const std::string& value = args[++i];
    if (arg == "--module") options.modules.push_back(value);
    else options.script = value;
  }
  out = std::move(options);
  return true;
}

}  // namespace tovra::cpl
