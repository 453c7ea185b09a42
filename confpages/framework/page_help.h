// Help of the pages that have it (Add-Ons, Script Folders): the help file is
// the REG_SZ value MainHelpPath of HKEY_LOCAL_MACHINE
// "Software\Vequor\Tovra\Conf", read when the page is made, and is opened
// with xdg-open. A desktop viewer has no topics to jump to, so the page's
// context number is kept but only the file is opened.
#pragma once

#include <functional>
#include <string>

#include "confpages/framework/page_messages.h"

namespace tovra {

inline constexpr char kConfKey[] = "Software\\Vequor\\Tovra\\Conf";
inline constexpr char kMainHelpPathValue[] = "MainHelpPath";

// Opens a help file; tests put in one that records it.
using HelpOpener = std::function<void(const std::string& path)>;
// Starts xdg-open with the path and does not wait for it.
HelpOpener DesktopHelpOpener();

class PageHelp {
 public:
  explicit PageHelp(int context_id, HelpOpener opener = DesktopHelpOpener());

  // Reads MainHelpPath; missing or unreadable: no help.
  void Load();
  // WM_CONFPAGE_HELP: opens the help file when there is one; 1 either way.
  LRESULT OnHelp() const;
  // WM_CONFPAGE_HASHELP: 1 when there is a help file to open.
  LRESULT OnHasHelp() const { return path_.empty() ? 0 : 1; }

  int ContextId() const { return context_id_; }
  const std::string& Path() const { return path_; }

 private:
  int context_id_;
  HelpOpener opener_;
  std::string path_;
};

}  // namespace tovra
