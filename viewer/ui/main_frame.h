// CMainFrame, the viewer's window "Tovra Receive Log": a toolbar, the tab
// strip Received Files, Transmissions and Selective Reception with the panes
// behind each tab, and a status bar with the message, progress and count
// panes. It owns the document, drives its polls with a timer, and keeps its
// placement, tab and bar state under the viewer's key between runs.
//
// - Menus, toolbars, shortcuts and prompts come from one command table
//   (frame_commands.h); each tab loads its own menu and toolbar.
// - Commands act on the tab's list pane, and the list's own commands are off
//   while a tree has the focus; Refresh asks the document for a full reload
//   whichever pane has the focus.
// - The document calls in from its database thread; progress and boxes are
//   posted to the user-interface thread, and a posted box waits while
//   another box or dialog is up.
// - Exit while a deletion of log entries runs keeps the window, saying so,
//   until it has ended.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "viewer/model/document_host.h"
#include "viewer/model/veskal_doc.h"

class QLabel;
class QSplitter;
class QTabBar;
class QToolBar;

namespace tovra::viewer {

class CTreePane;
class CSelectiveRecpTreePane;
class CSelectiveRecpRightPane;
class ExploreFilesListPane;
class TransmissionListPane;

class CMainFrame final : public QMainWindow, public DocumentHost {
 public:
  // remover deletes received files for the document (not owned).
  explicit CMainFrame(FileRemover& remover = SystemFileRemover());
  ~CMainFrame() override;

  CVeskalDoc& document() { return *doc_; }

  // The first show: the first full reload is queued, then the stored
  // placement, bar state and tab are taken and the poll timer started.
  void ActivateFrame();
  void SwitchToTab(int tab);
  int current_tab() const { return tab_; }
  int toolbar_id() const { return toolbar_id_; }
  int menu_id() const { return menu_id_; }
  // How many times a tab was switched to.
  int switches() const { return switches_; }
  int poll_ticks() const { return poll_ticks_; }

  // Runs a command as its menu entry does; false when it is disabled or
  // unknown.
  bool Command(int id);
  bool CommandEnabled(int id);
  QAction* action(int id) const;

  // The folder "Tovra Configuration" starts tovra-cpl from: the program's
  // own unless set.
  void SetProgramFolder(std::string folder) { program_folder_ = std::move(folder); }

  QString progress_text() const;
  // What the message pane keeps while the log cannot be read; empty else.
  QString log_state_text() const;
  QString count_text() const;
  QTabBar& tab_bar() { return *tabs_; }
  CTreePane& tree() { return *tree_; }
  ExploreFilesListPane& files() { return *files_; }
  TransmissionListPane& transmissions() { return *transmissions_; }
  CSelectiveRecpTreePane& selective_tree() { return *selective_tree_; }
  CSelectiveRecpRightPane& selective_list() { return *selective_list_; }

  void PostProgress(int show, long rows) override;
  void PostMessageBox(const std::string& text, const std::string& caption, unsigned type) override;
  void PostLogCurrent(bool current) override;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateActions();
  void LoadMenu(int tab);
  void LoadToolbar(int tab);
  void UpdateActions();
  QWidget* View(int tab) const;
  void FocusPane(int step);
  void SaveSettings();
  void DeleteAll(bool files);
  void ConfigureLog();
  void LaunchConfiguration();
  void About();
  // The document's boxes one after the other, each once no other is up.
  void ShowPostedBoxes();

  std::unique_ptr<CVeskalDoc> doc_;
  QToolBar* toolbar_;
  QLabel* log_state_;
  QLabel* progress_;
  QLabel* count_;
  QTabBar* tabs_;
  QSplitter* files_view_;
  QSplitter* selective_view_;
  CTreePane* tree_;
  ExploreFilesListPane* files_;
  TransmissionListPane* transmissions_;
  CSelectiveRecpTreePane* selective_tree_;
  CSelectiveRecpRightPane* selective_list_;
  std::map<int, QAction*> actions_;
  int tab_ = 0;
  int toolbar_id_ = 0;
  int menu_id_ = 0;
  int switches_ = 0;
  int poll_timer_ = 0;
  int poll_ticks_ = 0;
  bool activated_ = false;
  bool saved_ = false;
  bool closing_ = false;  // Exit waits for a deletion
  struct PostedBox {
    std::string text;
    std::string caption;
    unsigned type;
  };
  std::deque<PostedBox> posted_boxes_;
  bool showing_box_ = false;
  std::string program_folder_;
};

}  // namespace tovra::viewer
