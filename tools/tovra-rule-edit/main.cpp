// tovra-rule-edit [RULE]: the rule dialog on a rule text (none: a new one).
// OK prints the edited rule and its summary sentence; Cancel exits with 1.
#include <cstdio>
#include <string>

#include "schedule/dialog/schedule_dlg.h"
#include "schedule/summary.h"
#include "tools/tovra-rule-edit/rule_edit_options.h"

int main(int argc, char** argv) {
  tovra::RuleEditOptions options;
  std::string error;
  if (!tovra::ParseRuleEditOptions(tovra::ToolArgumentsOf(argc, argv), options, error))
    return tovra::ToolUsageExit("tovra-rule-edit", tovra::kRuleEditUsage, error);
  if (options.help) return tovra::ToolUsageExit("tovra-rule-edit", tovra::kRuleEditUsage, "");
  std::string rule = options.rule;
  if (tovra::ScheduleDlg::DoModal(rule) != 1) return 1;
  std::fputs(rule.c_str(), stdout);
  if (rule.empty() || rule.back() != '\n') std::fputc('\n', stdout);
  std::printf("%s\n", tovra::SummarizeSchedule(rule.c_str()).c_str());
  return 0;
}
