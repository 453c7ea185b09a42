/*
 * Keeps the panel's decisions apart from its widgets: a modified flag for each page, the folding
 * of apply answers into one outcome, and the text of a tab.
 */
#include "tools/tovra-cpl/cpl_state.h"

#include <algorithm>
#include <string_view>

namespace tovra::cpl {

void CplState::SetModified(std::size_t page, bool modified) {
  if (page < modified_.size()) modified_[page] = modified;
}

bool CplState::ApplyEnabled() const { return std::find(modified_.begin(), modified_.end(), true) != modified_.end(); }

ApplyOutcome FoldApplyAnswer(ApplyOutcome so_far, LRESULT answer) {
  // Failed sticks, and a restart once asked for survives later plain answers: 1,
  // kApplySavedRestartNeeded, 1 ends as RestartNeeded.
  if (so_far == ApplyOutcome::Failed || answer == 0) return ApplyOutcome::Failed;
  if (answer == kApplySavedRestartNeeded) return ApplyOutcome::RestartNeeded;
  return so_far;
}

std::string PageLabel(const std::string& module_file, int index) {
  std::string_view name = module_file;
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() > 3 && name.substr(name.size() - 3) == ".so") name.remove_suffix(3);
  struct Known {
    std::string_view module;
    int index;
    const char* label;
  };
  static constexpr Known kKnown[] = {
      {"Cordane", 0, "Add-Ons"}, {"Cordane", 1, "Script Folders"}, {"Cordane", 3, "Tech Support"},
      {"Halvery", 0, "Permanent Channels"},
  };
  for (const Known& k : kKnown) {
    if (k.module == name && k.index == index) return k.label;
  }
  // Index 2 of /x/Cordane.so is not in the table and becomes "Cordane 2"; index 3 is, and becomes
  // "Tech Support".
  return std::string(name) + " " + std::to_string(index);
}

}  // namespace tovra::cpl
