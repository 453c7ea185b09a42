// The Script Folders page offscreen with a folder dialog, an opener and
// message boxes of the test's, over a registry of its own.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

#include "confpages/cordane/script_folders_page.h"
#include "confpages/cordane/tests/page_host.h"
#include "confpages/framework/row_list_ctrl.h"
#include "confpages/framework/tests/page_home.h"
#include "confpages/model/tests/script_folder_store.h"
#include "gui/qt_metrics.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"
#include "platform/home.h"
#include "platform/registry.h"
#include "test_support/refusing_registry.h"
#include "platform/window_bus.h"

namespace {

using namespace tovra;

// What the folder dialog is asked, and what it answers.
struct DialogCall {
  // In an answer this field is not read: the mode the page asked for decides.
  bool edit;
  std::string folder;
  std::string text;
};

// Hands every key the page's window gets to the page first, as the control
// panel does: Qt's modifier state is the key's while the page looks at it.
class KeyFilter final : public QObject {
 public:
  std::vector<bool> taken;

 protected:
  // Returns true to keep a taken key from the widget, as true from an application filter ends the
  // delivery. Events that are no key press, or that KeyMessageOf makes no message of, pass
  // untouched. FilterPageMessage starts at the widget and climbs its parents, so a key in the list
  // reaches the page around it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || event->type() != QEvent::KeyPress) return false;
    MSG msg;
    if (!KeyMessageOf(widget, *static_cast<QKeyEvent*>(event), msg)) return false;
    taken.push_back(FilterPageMessage(&msg) != 0);
    return taken.back();
  }
};

// The page in a recording host, with its dialog, openers and message boxes replaced. A test stores
// its folders first and then calls MakePage, which fills the pointers; answer_ must be set before
// the action that opens the dialog.
class ScriptFoldersPage : public test::PageHome {
 protected:
  // The page goes before the members do, while its parent host_ and the application still live.
  // Destroy deletes it, so the pointer is dead afterwards; it is null when no page was made.
  ~ScriptFoldersPage() override {
    QApplication::instance()->removeEventFilter(&keys_);
    if (page_) page_->Destroy();
  }


  // Gives the page the test's callbacks, creates it inside host_ and waits until the window is
  // active, which keyboard focus needs. The event opener is set before Create, and the key filter
  // goes in last.
  void MakePage() {
    page_ = new CScriptFoldersPage(
        [this](QWidget*, bool edit, std::string& folder, std::string& text) {
          // Recorded before the answer is written, so calls_ holds what the page passed in.
          // Without an answer the dialog counts as cancelled.
          calls_.push_back({edit, folder, text});
          if (!answer_) return false;
          // In edit mode the folder is fixed, so only the text comes back.
          if (!edit) folder = answer_->folder;
          text = answer_->text;
          return true;
        },
        [this](const std::string& path) { opened_.push_back(path); },
        [this](const std::string& path) { help_.push_back(path); });
    page_->SetEventOpener([this](const std::string& name) {
      events_.push_back(name);
      return true;
    });
    ASSERT_EQ(page_->Create(&host_, 0, 0), 1);
    list_ = page_->findChild<CRowListCtrl*>(QStringLiteral("list"));
    add_ = page_->findChild<QPushButton*>(QStringLiteral("add"));
    ASSERT_TRUE(list_ && add_);
    host_.resize(page_->size());
    host_.show();
    host_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host_));
    QApplication::instance()->installEventFilter(&keys_);
  }

  std::vector<std::pair<std::string, std::string>> Listed() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < list_->GetItemCount(); ++i) out.emplace_back(list_->GetItemText(i, 0), list_->GetItemText(i, 1));
    return out;
  }
  // Presses the key in the widget; true when the page took it.
  bool Press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // sendEvent returns after the delivery, so taken is filled by then. A press the widget does
    // not accept goes on to its parents and through the filter again; the first entry is the one
    // for this widget.
    keys_.taken.clear();
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
    return !keys_.taken.empty() && keys_.taken.front();
  }

  // Built first and destroyed last, since the widgets below need the application.
  gui::test::WithApplication app_;
  test::PageHost host_;
  gui::test::RecordedBoxes boxes_;
  KeyFilter keys_;
  CScriptFoldersPage* page_ = nullptr;
  CRowListCtrl* list_ = nullptr;
  QPushButton* add_ = nullptr;
  std::vector<DialogCall> calls_;
  // Stays in force for later calls until a test replaces it.
  std::optional<DialogCall> answer_;
  std::vector<std::string> opened_;
  std::vector<std::string> events_;
  std::vector<std::string> help_;
};

using Rows = std::vector<std::pair<std::string, std::string>>;

// With no help path in the registry the page denies having help, and mere loading sends the host
// nothing.
TEST_F(ScriptFoldersPage, ListsTheFoldersInTwoColumns) {
  test::StoreFolder("/srv/drop", "run.tvr  | $x = 1;");
  MakePage();
  EXPECT_EQ(Listed(), (Rows{{"/srv/drop", "run.tvr  | $x = 1;"}})) << "the stored text shows unchanged";
  auto* header = list_->model();
  EXPECT_EQ(header->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Directory"));
  EXPECT_EQ(header->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Script"));
  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_HASHELP), 0);
  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_HOSTQUERY1), 1);
  EXPECT_TRUE(host_.got.empty());
}

TEST_F(ScriptFoldersPage, EnterInTheListIsTakenAndEditsOnlyASelectedFolder) {
  test::StoreFolder("/srv/drop", "old.tvr");
  MakePage();
  list_->setFocus();
  EXPECT_TRUE(Press(list_, Qt::Key_Return)) << "taken without a selection";
  EXPECT_TRUE(calls_.empty());
  EXPECT_FALSE(Press(add_, Qt::Key_Return)) << "outside the list Enter is the host's";

  list_->SetSelectedItem(0);
  // The same text as the stored one: the dialog is accepted, yet the page must not report a
  // change.
  answer_ = DialogCall{true, "", "old.tvr"};
  EXPECT_TRUE(Press(list_, Qt::Key_Return));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_TRUE(calls_[0].edit);
  EXPECT_EQ(calls_[0].folder, "/srv/drop");
  EXPECT_EQ(calls_[0].text, "old.tvr");
  EXPECT_TRUE(host_.got.empty()) << "an unchanged edit is none";

  answer_ = DialogCall{true, "", "new.tvr | $x = 1;"};
  EXPECT_TRUE(Press(list_, Qt::Key_Return));
  EXPECT_EQ(Listed(), (Rows{{"/srv/drop", "new.tvr | $x = 1;"}}));
  EXPECT_EQ(host_.got, std::vector<UINT>{WM_CONFPAGE_MODIFIED});
}

TEST_F(ScriptFoldersPage, AddReplacesAListedFolderAndDeleteTakesTheSelectedOne) {
  test::StoreFolder("/srv/drop", "old.tvr");
  test::StoreFolder("/srv/keep", "keep.tvr");
  MakePage();
  // The folder differs from the listed one only in case and so replaces it. The old first row goes
  // and the new one is appended, which leaves /srv/keep at 0 and /SRV/drop at 1.
  answer_ = DialogCall{false, "/SRV/drop", "new.tvr"};
  QTest::mouseClick(add_, Qt::LeftButton);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_FALSE(calls_[0].edit);
  const Rows rows = Listed();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.back(), (std::pair<std::string, std::string>{"/SRV/drop", "new.tvr"})) << "at the end, once";

  list_->SetSelectedItem(1);
  EXPECT_TRUE(Press(list_, Qt::Key_Delete));
  EXPECT_EQ(Listed(), (Rows{{"/srv/keep", "keep.tvr"}}));
  EXPECT_EQ(host_.got, (std::vector<UINT>{WM_CONFPAGE_MODIFIED, WM_CONFPAGE_MODIFIED}));
  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_APPLY), 1);
  EXPECT_EQ(test::StoredFolders(), (std::map<std::string, std::string>{{"/srv/keep", "keep.tvr"}}));
}

TEST_F(ScriptFoldersPage, F5ReloadsWithoutUnmodifiedAndApplyReportsIt) {
  test::StoreFolder("/srv/drop", "a.tvr");
  MakePage();
  list_->SetSelectedItem(0);
  EXPECT_TRUE(Press(list_, Qt::Key_Delete));
  // Stored behind the page's back, so the reload must bring both this folder and the one deleted
  // but not saved: two rows.
  test::StoreFolder("/srv/later", "b.tvr");
  EXPECT_TRUE(Press(list_, Qt::Key_F5));
  EXPECT_EQ(Listed().size(), 2u) << "the deletion was dropped";
  EXPECT_EQ(host_.got, std::vector<UINT>{WM_CONFPAGE_MODIFIED});
  EXPECT_TRUE(events_.empty());

  // A window on the bus sees the save.
  auto window = MessageWindow::Create("ProbeClass", "Probe", [](const WindowMessage&) { return 0u; });
  ASSERT_TRUE(window);
  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_APPLY), 1);
  // The query for global names comes from SignalServiceEvent, so its place shows that the event is
  // signalled before the page reports itself unmodified. F5 added nothing between the first two
  // messages.
  EXPECT_EQ(host_.got,
            (std::vector<UINT>{WM_CONFPAGE_MODIFIED, WM_CONFPAGE_QUERYGLOBALNAMES, WM_CONFPAGE_UNMODIFIED}));
  EXPECT_EQ(events_, std::vector<std::string>{"ZQ_EVENT_ResetScriptFolders"});
  WindowMessage got;
  ASSERT_TRUE(window->GetMessage(got, 5000));
  EXPECT_EQ(got.message, RegisterWindowMessage("WM_TOVRA_SCRIPTFOLDERS_REFRESH"));
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(test::StoredFolders().size(), 2u);
}

// A store that takes no values: Apply shows the save error and leaves the page
// modified with the operator's edit, and the next Apply stores it.
TEST_F(ScriptFoldersPage, AFailedApplyKeepsTheEditForTheNextApply) {
  test::StoreFolder("/srv/keep", "keep.tvr");
  MakePage();
  answer_ = DialogCall{false, "/srv/drop", "new.tvr"};
  QTest::mouseClick(add_, Qt::LeftButton);
  {
    // Refuses writes for this block only, so the second Apply below can store the folder.
    test::RefuseValueWrites refuse(MachineRegistryPath());
    EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_APPLY), 0) << "a refused save is not answered as saved";
  }
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(host_.got.back(), WM_CONFPAGE_MODIFIED) << "still modified after the error";
  EXPECT_EQ(Listed(), (Rows{{"/srv/keep", "keep.tvr"}, {"/srv/drop", "new.tvr"}}));
  EXPECT_EQ(test::StoredFolders(), (std::map<std::string, std::string>{{"/srv/keep", "keep.tvr"}}));

  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_APPLY), 1);
  EXPECT_EQ(boxes_.shown.size(), 1u) << "no second error";
  EXPECT_EQ(host_.got.back(), WM_CONFPAGE_UNMODIFIED);
  EXPECT_EQ(test::StoredFolders(),
            (std::map<std::string, std::string>{{"/srv/keep", "keep.tvr"}, {"/srv/drop", "new.tvr"}}));
}

TEST_F(ScriptFoldersPage, CtrlOOpensTheSelectedFoldersScript) {
  std::filesystem::create_directories(dir_ / "scripts");
  test::WriteText(dir_ / "scripts/run.tvr", "");
  {
    RegKey service;
    ASSERT_EQ(service.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), ERROR_SUCCESS);
    // Makes two paths joined by a comma, as / binds before +. The first folder was not created, so
    // the script has to be found in the second.
    ASSERT_EQ(service.SetString("ScriptPaths", dir_ / "none," + dir_ / "scripts"), ERROR_SUCCESS);
  }
  test::StoreFolder("/srv/drop", "run.tvr   | $x = 1;");
  MakePage();
  list_->setFocus();
  EXPECT_TRUE(Press(list_, Qt::Key_O, Qt::ControlModifier)) << "taken without a selection too";
  EXPECT_FALSE(Press(list_, Qt::Key_O));
  list_->SetSelectedItem(0);
  EXPECT_TRUE(Press(list_, Qt::Key_O, Qt::ControlModifier));
  // One entry for two presses of Ctrl+O: the one without a selection opened nothing. The script
  // name ends at the bar without its trailing blanks, so run.tvr is what gets searched for.
  EXPECT_EQ(opened_, std::vector<std::string>{dir_ / "scripts/run.tvr"});
}

TEST_F(ScriptFoldersPage, HelpOpensMainHelpPath) {
  test::SetMainHelpPath("/usr/share/doc/tovra/help.html");
  MakePage();
  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_HASHELP), 1);
  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_HELP), 1);
  EXPECT_EQ(help_, std::vector<std::string>{"/usr/share/doc/tovra/help.html"});
  // Help has an opener of its own; the one for scripts must stay unused.
  EXPECT_TRUE(opened_.empty());
}

TEST_F(ScriptFoldersPage, LaysOutTheButtonsOnTheBottomEdge) {
  MakePage();
  auto* del = page_->findChild<QPushButton*>(QStringLiteral("delete"));
  ASSERT_TRUE(del);
  const auto units = [&](int x, int y) { return gui::DialogRect(page_->font(), {0, 0, x, y}).size(); };
  page_->resize(500, 300);
  // Delete is 50 by 14 units and sits flush in the bottom right corner. Add starts 107 units from
  // the right edge, and the list ends 21 units above the bottom, 7 clear of the top of Delete.
  EXPECT_EQ(del->geometry(), QRect(QPoint(500 - units(50, 0).width(), 300 - units(0, 14).height()), units(50, 14)));
  EXPECT_EQ(add_->x(), 500 - units(107, 0).width());
  EXPECT_EQ(list_->geometry(), QRect(0, 0, 500, 300 - units(0, 21).height()));
}

}  // namespace
