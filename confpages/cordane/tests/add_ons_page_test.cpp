/*
 * Tests the add-ons page by writing add-on keys to the registry, showing the page in a host window
 * and driving it with selections, clicks and page messages. Keys the page should list from the
 * start must be written before MakePage; later changes need a reload. A fake script runner stands
 * in for the service and can be held to keep a removal in progress, while message boxes and opened
 * help paths are recorded for checking. Removals run beside the window thread, so their results
 * are looked at only after WaitForRemoval.
 */
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <gtest/gtest.h>

#include "confpages/cordane/add_ons_page.h"
#include "confpages/cordane/tests/page_host.h"
#include "confpages/framework/page_help.h"
#include "confpages/framework/registry_helpers.h"
#include "confpages/framework/tests/page_home.h"
#include "gui/message_box_type.h"
#include "gui/qt_metrics.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"

namespace {

using namespace tovra;

// Answers at once, or, while held, as a service that took the connection and
// is silent: only once released.
class FakeScripts final : public UninstallScriptRunner {
 public:
  // The request is recorded before the wait, so a held call counts as asked already. Waiting gives
  // up the lock, which lets the test call Waiting and Release meanwhile; when not held, the
  // predicate is true at once and the call goes straight through.
  ScriptHandOff RunUninstallScript(const std::string& script_file, const std::string& init) override {
    std::unique_lock hold(lock_);
    asked.emplace_back(script_file, init);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(hold, [&] { return !held_; });
    waiting_ = false;
    return answer;
  }
  // To be called before the removal starts, or the request may already have passed the wait.
  void Hold() {
    std::lock_guard hold(lock_);
    held_ = true;
  }
  // The flag changes under the lock, so a runner about to sleep cannot miss the wake-up.
  void Release() {
    std::lock_guard hold(lock_);
    held_ = false;
    changed_.notify_all();
  }
  bool Waiting() {
    std::lock_guard hold(lock_);
    return waiting_;
  }
  // The tests use answer and asked without the lock: they set the first before a removal starts
  // and read the second once it has ended.
  ScriptHandOff answer = ScriptHandOff::Taken;
  std::vector<std::pair<std::string, std::string>> asked;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = false;
  bool waiting_ = false;
};

class AddOnsPage : public test::PageHome {
 protected:
  // Runs before the fixture's members are destroyed, so the page goes while its host and the
  // application still exist. The pointer is null if MakePage never got as far as making the page.
  ~AddOnsPage() override {
    if (page_) page_->Destroy();
  }

  // An empty command or init, or a zero delete_key, leaves its value out of the key altogether
  // rather than storing it empty. A failed ASSERT leaves only this function; the calling test goes
  // on.
  static void Put(const std::string& name, const std::string& display, const std::string& command,
                  const std::string& init = "", DWORD delete_key = 0) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, KeyOf(name)), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("DisplayName", display), ERROR_SUCCESS);
    if (!command.empty()) {
      ASSERT_EQ(key.SetString("UninstallString", command), ERROR_SUCCESS);
    }
    if (!init.empty()) {
      ASSERT_EQ(key.SetString("UninstallScriptInit", init), ERROR_SUCCESS);
    }
    if (delete_key != 0) {
      ASSERT_EQ(key.SetDword("DeleteAddOnKey", delete_key), ERROR_SUCCESS);
    }
  }
  static std::string KeyOf(const std::string& name) { return std::string(kAddOnsKey) + "\\" + name; }
  static bool Exists(const std::string& name) {
    RegKey key;
    return key.Open(HKEY_LOCAL_MACHINE, KeyOf(name)) == ERROR_SUCCESS;
  }

  void MakePage() {
    auto scripts = std::make_unique<FakeScripts>();
    // The page takes ownership of the runner; this plain pointer is good only while the page
    // lives.
    scripts_ = scripts.get();
    page_ = new CAddOnsPage(std::move(scripts), [this](const std::string& path) { opened_.push_back(path); });
    ASSERT_EQ(page_->Create(&host_, 0, 0), 1);
    list_ = page_->findChild<QTreeWidget*>(QStringLiteral("list"));
    remove_ = page_->findChild<QPushButton*>(QStringLiteral("remove"));
    ASSERT_TRUE(list_ && remove_);
    // The window must be active, not just visible: hasFocus is false for widgets in an inactive
    // window, and the focus test relies on it.
    host_.resize(page_->size());
    host_.show();
    host_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host_));
  }

  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) out.push_back(list_->topLevelItem(i)->text(0).toStdString());
    return out;
  }
  void Select(int row) { list_->setCurrentItem(list_->topLevelItem(row)); }
  // Runs the window's events until the removal has ended; the bound only
  // keeps a fault from hanging the run.
  void WaitForRemoval() {
    // processEvents returns as soon as nothing is pending, so this polls the page rather than
    // sleeping until the end.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (page_->removing() && std::chrono::steady_clock::now() < give_up)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(page_->removing());
  }

  // Declared first, so that the application exists before the host widget is built and is
  // destroyed after it.
  gui::test::WithApplication app_;
  test::PageHost host_;
  gui::test::RecordedBoxes boxes_;
  CAddOnsPage* page_ = nullptr;
  FakeScripts* scripts_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QPushButton* remove_ = nullptr;
  std::vector<std::string> opened_;
};

TEST_F(AddOnsPage, RemoveFollowsTheSelectionAndHandsTheFocusToTheList) {
  // One add-on of each kind: with a command, with neither, and with initialization text only. The
  // first and the last can be removed, the middle one cannot.
  Put("A", "Archive tools", "/bin/true");
  Put("B", "Bundled viewer", "");
  Put("C", "Channel pack", "", "$Pack = 3;");
  MakePage();
  // The host's own control after the page, where the focus would go next on
  // its own, as to the control panel's buttons.
  auto* next = new QLineEdit(&host_);
  next->move(0, page_->height());
  next->show();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Archive tools", "Bundled viewer", "Channel pack"}));
  EXPECT_EQ(list_->headerItem()->text(0), QStringLiteral("Component"));
  EXPECT_FALSE(remove_->isEnabled());  // nothing selected

  const struct {
    int row;
    bool enabled;
  } steps[] = {{0, true}, {1, false}, {2, true}, {1, false}};
  // Counts the times the button was disabled while it had the focus. Steps 1 and 3 enable it,
  // steps 2 and 4 focus it and then choose row 1, which gives 2. Without the count, the focus
  // check could be skipped each time and the test would still pass.
  int handed = 0;
  for (const auto& step : steps) {
    if (remove_->isEnabled()) remove_->setFocus();
    const bool button_had_focus = remove_->hasFocus();
    Select(step.row);
    EXPECT_EQ(remove_->isEnabled(), step.enabled) << "row " << step.row;
    if (!step.enabled && button_had_focus) {
      EXPECT_TRUE(list_->hasFocus()) << "row " << step.row;
      ++handed;
    }
  }
  EXPECT_EQ(handed, 2);
  EXPECT_TRUE(host_.got.empty());  // choosing is no change
}

// The trigger returns the page's answer. It gets the list as well because F5 is addressed to the
// focused control and goes through the filter, while the other two messages are sent to the page.
struct ReloadCase {
  const char* name;
  std::function<LRESULT(CAddOnsPage*, QWidget* list)> trigger;
};

class AddOnsReload : public AddOnsPage, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(AddOnsReload, ReadsTheRegistryAgainAndReportsUnmodified) {
  Put("A", "Archive tools", "/bin/true");
  MakePage();
  Select(0);
  ASSERT_TRUE(remove_->isEnabled());
  // One key appears and another vanishes behind the page's back, so neither a kept list nor one
  // merely added to would match. The selected add-on is the one that goes, which must disable the
  // button again.
  Put("B", "Bundled viewer", "");
  ASSERT_EQ(RegDeleteKeyTree(HKEY_LOCAL_MACHINE, KeyOf("A")), 1);
  EXPECT_EQ(GetParam().trigger(page_, list_), 1);
  EXPECT_EQ(Shown(), std::vector<std::string>{"Bundled viewer"});
  EXPECT_FALSE(remove_->isEnabled());
  EXPECT_EQ(host_.got, std::vector<UINT>{WM_CONFPAGE_UNMODIFIED});
}

// The last argument names each test after its case; gtest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Table, AddOnsReload, ::testing::Values(
    ReloadCase{"F5", [](CAddOnsPage*, QWidget* list) {
      MSG msg{list, WM_KEYDOWN, VK_F5, 1};
      return static_cast<LRESULT>(FilterPageMessage(&msg));
    }},
    ReloadCase{"Apply", [](CAddOnsPage* page, QWidget*) { return SendPageMessage(page, WM_CONFPAGE_APPLY); }},
    ReloadCase{"Refresh", [](CAddOnsPage* page, QWidget*) { return SendPageMessage(page, WM_CONFPAGE_REFRESH); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddOnsPage, OtherKeysAreLeftToTheHost) {
  Put("A", "Archive tools", "/bin/true");
  MakePage();
  for (UINT key : {VK_F1, VK_DELETE, VK_RETURN}) {
    MSG msg{list_, WM_KEYDOWN, key, 1};
    EXPECT_EQ(FilterPageMessage(&msg), 0) << key;
  }
  // Releasing F5 must not reload. A reload would also have reported the page unmodified, which the
  // empty record below rules out.
  MSG up{list_, WM_KEYUP, VK_F5, 1};
  EXPECT_EQ(FilterPageMessage(&up), 0);
  EXPECT_TRUE(host_.got.empty());
}

// The service's answer matters only where command is empty; a case with a command must never reach
// the runner.
struct RemoveCase {
  const char* name;
  std::string command;      // empty: the script removal
  ScriptHandOff service;
  bool key_stays;
  std::string message;      // "" : none shown
};

class AddOnsRemove : public AddOnsPage, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(AddOnsRemove, DeletesTheKeyOnlyOnceTheUninstallerStarted) {
  const RemoveCase& c = GetParam();
  // The add-on asks for the deletion of its key in every case, so whether the key survives depends
  // only on how the start of the uninstaller went.
  Put("A", "Archive tools", c.command, c.command.empty() ? "$Remove = 1;" : "", 1);
  Put("B", "Bundled viewer", "");
  MakePage();
  scripts_->answer = c.service;
  Select(0);
  QTest::mouseClick(remove_, Qt::LeftButton);
  WaitForRemoval();
  EXPECT_EQ(Exists("A"), c.key_stays);
  EXPECT_EQ(Shown(), c.key_stays ? (std::vector<std::string>{"Archive tools", "Bundled viewer"})
                                 : std::vector<std::string>{"Bundled viewer"});
  if (c.command.empty()) {
    // No script file is stored, so the runner gets an empty name along with the initialization
    // text.
    EXPECT_EQ(scripts_->asked, (std::vector<std::pair<std::string, std::string>>{{"", "$Remove = 1;"}}));
  } else {
    EXPECT_TRUE(scripts_->asked.empty());
  }
  if (c.message.empty()) {
    EXPECT_TRUE(boxes_.shown.empty());
  } else {
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, c.message);
    // Masked so that only the choice of buttons is compared, whatever icon the box carries.
    EXPECT_EQ(boxes_.shown[0].type & gui::MB_TYPEMASK, gui::MB_OK);
  }
  EXPECT_FALSE(remove_->isEnabled());  // the reload left nothing selected
  // A removal takes effect at once and is no edit waiting for APPLY.
  for (UINT m : host_.got) EXPECT_NE(m, WM_CONFPAGE_MODIFIED);
}

// The key goes only when the command started or the service took the script. No answer counts as a
// failure here, although the script may have run: the add-on then stays listed.
INSTANTIATE_TEST_SUITE_P(Table, AddOnsRemove, ::testing::Values(
    RemoveCase{"CommandStarted", "/bin/true", ScriptHandOff::Taken, false, ""},
    RemoveCase{"CommandMissing", "/nonexistent/tovra/uninstall", ScriptHandOff::Taken, true,
               "The uninstall command could not be started."},
    RemoveCase{"ScriptTaken", "", ScriptHandOff::Taken, false, ""},
    RemoveCase{"ScriptNotTaken", "", ScriptHandOff::NotTaken, true,
               "Cannot reach the service: the uninstall script was not run."},
    RemoveCase{"ScriptNoAnswer", "", ScriptHandOff::NoAnswer, true,
               "The service did not answer: the uninstall script may not have run."}),
    [](const auto& info) { return std::string(info.param.name); });

// A service that takes the connection and stays silent: Remove returns at
// once, the window thread goes on with its events under the busy cursor, and
// the page reads the list again once the service has answered.
TEST_F(AddOnsPage, RemoveLeavesTheWindowFreeWhileTheServiceIsSilent) {
  Put("A", "Archive tools", "", "$Remove = 1;", 1);
  MakePage();
  // Held before the click, so the request cannot be answered before the checks below are made.
  scripts_->Hold();
  Select(0);
  QTest::mouseClick(remove_, Qt::LeftButton);
  EXPECT_TRUE(page_->removing());
  EXPECT_NE(QApplication::overrideCursor(), nullptr) << "no busy sign";
  EXPECT_FALSE(remove_->isEnabled());
  bool answered = false;
  // A zero timer fires only when the event loop turns, so it proves the window thread is not
  // blocked. The loop below also waits until the runner has been reached, since either can happen
  // first.
  QTimer::singleShot(0, page_, [&] { answered = true; });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while ((!answered || !scripts_->Waiting()) && std::chrono::steady_clock::now() < give_up)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(answered) << "the window thread waited for the service";
  EXPECT_TRUE(scripts_->Waiting());
  EXPECT_EQ(Shown(), std::vector<std::string>{"Archive tools"});
  QTest::mouseClick(remove_, Qt::LeftButton);  // a second click meanwhile starts nothing

  // Must come before the wait, which would otherwise run into its one-minute bound and fail.
  scripts_->Release();
  WaitForRemoval();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Checked after the end, so a request from the second click would show up here as well.
  EXPECT_EQ(scripts_->asked.size(), 1u);
  EXPECT_FALSE(Exists("A"));
  EXPECT_TRUE(Shown().empty());
}

TEST_F(AddOnsPage, RemoveWithoutARemovableSelectionDoesNothing) {
  // The key is marked for deletion, so a removal that slipped through would be seen by its
  // absence. The first click below has no selection, the second an add-on with nothing to run.
  Put("B", "Bundled viewer", "", "", 1);
  MakePage();
  remove_->click();  // disabled: no click arrives; and the handler checks again
  Select(0);
  remove_->click();
  EXPECT_TRUE(Exists("B"));
  EXPECT_TRUE(scripts_->asked.empty());
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(AddOnsPage, HelpOpensMainHelpPath) {
  test::SetMainHelpPath("/usr/share/doc/tovra/help.html");
  MakePage();
  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_HASHELP), 1);
  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_HELP), 1);
  // Exactly one entry: HASHELP only answers, and HELP alone opens the path.
  EXPECT_EQ(opened_, std::vector<std::string>{"/usr/share/doc/tovra/help.html"});
  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_HOSTQUERY1), 1);
  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_HOSTQUERY2), 1);
}

TEST_F(AddOnsPage, LayoutKeepsTheButtonInTheBottomRightCorner) {
  MakePage();
  // The second size is there to be too small for the button. QRect::right() is left + width - 1,
  // so at 500 pixels the button ends at 499; were the button 75 pixels wide, it would end at 74 in
  // the 60-pixel page, starting at 0 and reaching past the edge.
  for (const QSize size : {QSize(500, 300), QSize(60, 20)}) {
    page_->resize(size);
    const QRect button = remove_->geometry();
    const QRect unit = gui::DialogRect(page_->font(), {0, 0, 50, 14});
    EXPECT_EQ(button.size(), unit.size());
    EXPECT_EQ(button.right(), std::max(unit.width(), size.width()) - 1);
    EXPECT_EQ(button.bottom(), std::max(unit.height(), size.height()) - 1);
    EXPECT_EQ(list_->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(list_->width(), size.width());
    EXPECT_EQ(list_->height(), std::max(0, size.height() - gui::DialogRect(page_->font(), {0, 0, 0, 21}).height()));
  }
}

}  // namespace
