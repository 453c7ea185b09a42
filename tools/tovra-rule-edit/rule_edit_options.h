// The command line of tovra-rule-edit (platform/tool_options.h reads it):
//
//   tovra-rule-edit [RULE]
#pragma once

#include <string>
#include <vector>

#include "platform/tool_options.h"

namespace tovra {

inline constexpr const char* kRuleEditUsage =
    "usage: tovra-rule-edit [RULE]\n"
    "       tovra-rule-edit --help\n"
    "Shows the rule dialog on RULE (none: a new rule). OK prints the edited rule\n"
    "and its summary and exits 0; Cancel exits 1.\n";

// An empty rule stands for a new one, so an empty argument and no argument mean the same.
struct RuleEditOptions {
  bool help = false;
  std::string rule;
};

// false with one line in error.
inline bool ParseRuleEditOptions(const std::vector<std::string>& args, RuleEditOptions& out, std::string& error) {
  ToolArguments parsed;
  // The empty list means this tool adds no options of its own. A rule that begins with '-' has to
  // follow "--": "-- -odd" gives the rule "-odd".
  if (!ParseToolArguments(args, {}, ToolOrder::kOptionsBeforeFirst, parsed, error)) return false;
  if (parsed.operands.size() > 1) {
    error = "one rule at most";
    return false;
  }
  // Reached only on success, so out keeps its old content on an error.
  out = RuleEditOptions{parsed.help, parsed.operands.empty() ? "" : parsed.operands[0]};
  return true;
}

}  // namespace tovra
