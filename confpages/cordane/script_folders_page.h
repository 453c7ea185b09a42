// The Script Folders page: the watched folders ("Directory", "Script") with
// Add and Delete; what the page does to the folders and the registry is
// ScriptFoldersModel's (confpages/model/script_folders.h); the page runs the
// folder dialog and tells the host.
//
// - Keys (through FilterDllMsg, key presses only): F5 reloads; Delete deletes
//   the selected folder without asking; Enter while the list has the focus
//   edits the selected folder and is taken even without one; Ctrl+O opens the
//   selected folder's script, the file the service would run. Other keys
//   pass on.
// - APPLY saves and answers 1, reporting the page unmodified, or answers 0
//   and reports it modified still when an edit could not be written (it
//   stays pending, and the host keeps the panel open). REFRESH and F5
//   drop the pending edits and reload, without reporting the page unmodified.
// - Laid out in dialog units of the page's font: the list over the whole
//   width down to 21 units above the bottom, the buttons 50 x 14 on the
//   bottom edge, "Add" 107 and "Delete" 50 units left of the right edge.
#pragma once

#include <functional>
#include <string>

#include "confpages/framework/config_page.h"
#include "confpages/framework/page_help.h"
#include "confpages/model/script_folders.h"

class QPushButton;

namespace tovra {

class CRowListCtrl;

class CScriptFoldersPage final : public CConfigPage, private ScriptFoldersHost {
 public:
  // Runs the folder dialog: in edit mode with the listed folder and its stored
  // text, which it changes at OK; in add mode it fills both. true at OK.
  using FolderDialog = std::function<bool(QWidget* owner, bool edit, std::string& folder, std::string& text)>;
  // Opens a script file in the desktop's program for it.
  using ScriptOpener = std::function<void(const std::string& path)>;

  // The desktop's ones when none are given.
  explicit CScriptFoldersPage(FolderDialog dialog = nullptr, ScriptOpener opener = nullptr,
                              HelpOpener help = DesktopHelpOpener());
  ~CScriptFoldersPage() override;

  BOOL Create(HWND parent, int, int) override { return CreatePage(parent); }
  BOOL PreTranslateMessage(MSG* msg) override;

  static constexpr int kHelpContext = 3031;

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void resizeEvent(QResizeEvent* event) override;
  QSize sizeHint() const override;

 private:
  // ScriptFoldersHost.
  void ShowMessage(const std::string& text) override;
  void Broadcast(const std::string& message) override;
  void SignalEvent(const std::string& event) override;
  void Open(const std::string& path) override;

  void FillList();
  // The row of the folder, compared as the registry compares value names; -1 when none.
  int RowOf(const std::string& folder) const;
  void Layout();
  // The columns share the list's width as they did when the page was made
  // at that width, so that a wider page shows more of every path.
  void SizeColumns();

  void OnAdd();
  void OnDelete();
  void OnEdit();
  void OnOpenScript();
  void Reload();

  FolderDialog dialog_;
  ScriptOpener opener_;
  PageHelp help_;
  ScriptFoldersModel model_;
  CRowListCtrl* list_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* delete_ = nullptr;
};

}  // namespace tovra
