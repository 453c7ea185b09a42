// The control panel's window: a tab for every page of its page libraries and
// the buttons OK, Cancel, Apply and Help, driven by the page messages. It
// offers every key of its own window to the libraries' FilterDllMsg before Qt
// dispatches it, answers QUERYGLOBALNAMES as --global-names says, and keeps a
// log of the page messages for test dumps. Enter and Escape end nothing.
// The window is never made smaller than its largest page's template.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "confpages/framework/config_page.h"
#include "tools/tovra-cpl/cpl_options.h"
#include "tools/tovra-cpl/cpl_state.h"
#include "tools/tovra-cpl/page_module.h"

class QPushButton;
class QTabWidget;

namespace tovra::cpl {

class CplWindow final : public QWidget {
 public:
  CplWindow(const CplOptions& options, std::vector<PageModule> modules);
  ~CplWindow() override;

  // The pages, in tab order.
  std::size_t PageCount() const { return pages_.size(); }
  IConfigPage* Page(std::size_t tab) const { return pages_[tab].page; }
  const std::string& PageName(std::size_t tab) const { return pages_[tab].label; }
  QTabWidget* Tabs() const { return tabs_; }
  int CurrentTab() const;

  // A page message to the shown page, logged with its answer; 0 without pages.
  LRESULT SendToCurrentPage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  // APPLY to every page in tab order, then the restart notice when a page asked
  // for it; false when a page failed (its tab is shown).
  bool Apply();

  const std::vector<std::string>& Log() const { return log_; }

  // Called by the tab frames for the messages of their page.
  LRESULT OnPageMessage(std::size_t tab, UINT message, WPARAM wparam);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct ShownPage {
    IConfigPage* page = nullptr;
    std::string label;
  };
  void AddPages(const PageModule& module);
  // The page's window; null once the pages are destroyed.
  HWND WindowOf(std::size_t tab) const;
  void UpdateButtons();
  void DestroyPages();
  LRESULT Send(std::size_t tab, UINT message, WPARAM wparam = 0, LPARAM lparam = 0);

  CplOptions options_;
  std::vector<PageModule> modules_;
  std::vector<ShownPage> pages_;
  CplState state_;
  std::vector<std::string> log_;
  QTabWidget* tabs_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* apply_;
  QPushButton* help_;
};

}  // namespace tovra::cpl
