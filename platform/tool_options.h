// The command-line options of the station's tools, read one way for all of
// them, as a Linux operator expects:
//
//   --name VALUE, --name=VALUE, -x VALUE, -xVALUE   an option with a value
//   --flag, -f                                      one without
//   --                                              every argument after it is an operand
//   -                                               an operand (standard input, by custom)
//   --help, -h                                      the usage, wherever it stands
//
// Operands may stand between options (permute), or the first operand may end
// the options so that the rest, such as a script's own arguments, pass as
// they are. An unknown option, a missing value or a value given to an option
// that takes none is one line naming it.
//
//   constexpr ToolOption kOptions[] = {{"wait", 0, false}, {"to", 't', true}};
//   ToolArguments args;
//   std::string error;
//   if (!ParseToolArguments(argv_after_name, kOptions, ToolOrder::kPermute, args, error))
//     return ToolUsageExit("tovra-x", kUsage, error);
//   if (args.help) return ToolUsageExit("tovra-x", kUsage, "");
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

struct ToolOption {
  std::string_view name;  // the long name without "--"; empty: none
  char letter = 0;        // the short name; 0: none
  bool takes_value = false;
};

struct ToolOptionValue {
  const ToolOption* option = nullptr;
  std::string value;  // empty for an option without a value
};

struct ToolArguments {
  bool help = false;  // --help or -h stood on the line; nothing else is read
  std::vector<ToolOptionValue> options;  // in the order given
  std::vector<std::string> operands;

  // Whether the option of that long name (or letter) was given.
  bool Has(std::string_view name) const;
  // The last value given to it; fallback when it was not.
  std::string Value(std::string_view name, std::string_view fallback = {}) const;
  // Every value given to it, in order.
  std::vector<std::string> Values(std::string_view name) const;
};

enum class ToolOrder {
  kPermute,             // options and operands may mix
  kOptionsBeforeFirst,  // the first operand ends the options
};

// Reads the arguments after the program name; false with one line in error.
bool ParseToolArguments(const std::vector<std::string>& args, std::span<const ToolOption> options, ToolOrder order,
                        ToolArguments& out, std::string& error);

// The end of a tool's run for its usage: with an empty error the usage on
// stdout and 0 (asked for); otherwise "program: error", then the usage, on
// stderr and 2.
int ToolUsageExit(std::string_view program, std::string_view usage, std::string_view error);

// The arguments after the program name.
std::vector<std::string> ToolArgumentsOf(int argc, const char* const* argv);

}  // namespace tovra
