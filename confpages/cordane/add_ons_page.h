// The Add-Ons page: the installed add-ons (confpages/model/add_ons.h) in a
// one-column list, and a Remove button for the selected one. Removal takes
// effect at once, without a question; the page never reports itself
// modified. APPLY, REFRESH and F5 reload the list. The removal, which may
// wait for the service, runs on a thread of its own under the busy cursor;
// the list is read again and the outcome told once it has ended.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "confpages/framework/config_page.h"
#include "confpages/framework/page_help.h"
#include "confpages/model/add_ons.h"

class QPushButton;
class QTreeWidget;

namespace tovra {

class CAddOnsPage final : public CConfigPage {
 public:
  // scripts runs uninstall scripts; the station's service when none is given.
  explicit CAddOnsPage(std::unique_ptr<UninstallScriptRunner> scripts = nullptr,
                       HelpOpener help = DesktopHelpOpener());
  // Waits for a removal still running (bounded by the service's time-out).
  ~CAddOnsPage() override;

  // A removal runs: Remove is off, the cursor busy.
  bool removing() const { return removing_; }

  BOOL Create(HWND parent, int, int) override { return CreatePage(parent); }
  // F5 reloads the list and is taken.
  BOOL PreTranslateMessage(MSG* msg) override;

  // The help topic's number.
  static constexpr int kHelpContext = 3131;

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void resizeEvent(QResizeEvent* event) override;
  // The page's template size, by which the host lays it out.
  QSize sizeHint() const override;

 private:
  void Reload();
  void LoadList();
  void UpdateRemoveButton();
  void OnRemove();
  void RemovalDone(RemovalResult result);
  // The record of the selected row; null when none is selected.
  const AddOnInfo* Selected() const;

  std::unique_ptr<UninstallScriptRunner> scripts_;
  PageHelp help_;
  std::vector<AddOnInfo> add_ons_;  // in list order
  QTreeWidget* list_ = nullptr;
  QPushButton* remove_ = nullptr;
  bool removing_ = false;
  std::thread worker_;
};

}  // namespace tovra
