// The pages of the fixture library ConfPageFixture.so, for the tests of the
// framework and of the control panel:
//   0  a page with a text (editing it marks the page modified), a row list,
//      a count of the F5 keys it was offered, and help; APPLY sets the event
//      "ZQ_EVENT_FixtureSaved" and answers 7 when the text is "restart";
//   1  a page whose key filter throws;
//   others: no page.
#include <QLabel>
#include <QLineEdit>
#include <stdexcept>

#include "confpages/framework/page_exports.h"
#include "confpages/framework/page_help.h"
#include "confpages/framework/row_list_ctrl.h"
#include "gui/qt_metrics.h"

namespace {

using namespace tovra;

class FixturePage final : public CConfigPage {
 public:
  // A page marks itself modified before it has a window: that must send nothing.
  FixturePage() { SetModified(1); }

  BOOL Create(HWND parent, int, int) override { return CreatePage(parent); }

  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message != WM_KEYDOWN || msg->wParam != VK_F5) return 0;
    keys_->setText(QStringLiteral("F5 presses: %1").arg(++f5_));
    return 1;
  }

 protected:
  BOOL OnInitDialog() override {
    setFixedSize(gui::DialogRect(font(), {0, 0, 252, 150}).size());
    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("text"));
    text_->setGeometry(gui::DialogRect(font(), {7, 7, 120, 12}));
    connect(text_, &QLineEdit::textEdited, this, [this] { SetModified(1); });
    keys_ = new QLabel(QStringLiteral("F5 presses: 0"), this);
    keys_->setObjectName(QStringLiteral("keys"));
    keys_->setGeometry(gui::DialogRect(font(), {134, 9, 110, 8}));
    auto* list = new CRowListCtrl(this);
    list->setObjectName(QStringLiteral("list"));
    list->setGeometry(gui::DialogRect(font(), {7, 26, 238, 80}));
    list->InsertColumn(0, "Directory", gui::Justify::Left, 90);
    list->InsertColumn(1, "Script", gui::Justify::Right, 90);
    list->InsertItem(0, "/srv/tovra/incoming/with/a/long/path");
    list->SetItemText(0, 1, "process.tvr");
    list->InsertItem(1, "/srv/feeds");
    list->SetItemText(1, 1, "feeds.tvr | $Verbose = 1;");
    list->SetSelectedItem(0);
    help_.Load();
    return 1;
  }

  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    switch (message) {
      case WM_CONFPAGE_APPLY: {
        SignalServiceEvent("ZQ_EVENT_FixtureSaved");
        SetModified(0);
        return text_->text() == QStringLiteral("restart") ? kApplySavedRestartNeeded : kApplySaved;
      }
      case WM_CONFPAGE_REFRESH:
        text_->clear();
        SetModified(0);
        return 1;
      case WM_CONFPAGE_HELP: return help_.OnHelp();
      case WM_CONFPAGE_HASHELP: return help_.OnHasHelp();
      default: return CConfigPage::WindowProc(message, wparam, lparam);
    }
  }

 private:
  QLineEdit* text_ = nullptr;
  QLabel* keys_ = nullptr;
  int f5_ = 0;
  PageHelp help_{1};
};

class ThrowingPage final : public CConfigPage {
 public:
  BOOL Create(HWND parent, int, int) override { return CreatePage(parent); }
  BOOL PreTranslateMessage(MSG*) override { throw std::runtime_error("fixture filter fault"); }

 protected:
  BOOL OnInitDialog() override {
    auto* text = new QLineEdit(this);
    text->setObjectName(QStringLiteral("text"));
    text->setGeometry(gui::DialogRect(font(), {7, 7, 120, 12}));
    return 1;
  }
};

}  // namespace

extern "C" IConfigPage* CreateZQConfPage(int index) {
  switch (index) {
    case 0: return NewPage<FixturePage>();
    case 1: return NewPage<ThrowingPage>();
    default: return nullptr;
  }
}
