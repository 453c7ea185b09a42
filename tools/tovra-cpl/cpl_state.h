// What the control panel's buttons show and do, decided without a display:
// Apply is enabled while any page has said MODIFIED more recently than
// UNMODIFIED; an apply round sends APPLY to every page in tab order and stops
// at the first page that answers 0; an answer 7 means the station must be
// restarted, which the operator is told once the round has ended.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "confpages/framework/page_messages.h"

namespace tovra::cpl {

inline constexpr char kRestartNotice[] =
    "The settings have been saved. They take effect when the station is restarted.";

// Page indexes asked of each library: 0 up to this one.
inline constexpr int kMaxPageIndex = 15;

class CplState {
 public:
  // A page whose tab has the index pages() - 1.
  void AddPage() { modified_.push_back(false); }
  std::size_t Pages() const { return modified_.size(); }
  void SetModified(std::size_t page, bool modified);
  bool ApplyEnabled() const;

 private:
  std::vector<bool> modified_;
};

enum class ApplyOutcome { Saved, RestartNeeded, Failed };

// Folds the answers of an apply round so far; Failed ends it.
ApplyOutcome FoldApplyAnswer(ApplyOutcome so_far, LRESULT answer);

// The tab of a page: its name for the station's own pages, else the library
// file's name without ".so" and the index.
std::string PageLabel(const std::string& module_file, int index);

}  // namespace tovra::cpl
