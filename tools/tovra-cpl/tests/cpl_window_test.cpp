/*
 * Drives a real CplWindow over page libraries from the build, either the fixture or the station's
 * own. Open or the test itself loads the modules and shows the window; keys and clicks then go in
 * through Qt, and results are read from the widgets, the registry and the window's log. In the log
 * "page 0 <- APPLY: 1" is a message sent to the page with its answer, and "->" marks one that
 * comes from the page. Tests call processEvents after showing or resizing, so that the layout is
 * settled before anything is measured.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QHeaderView>
#include <QLayout>
#include <QTabWidget>
#include <QTreeView>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "confpages/framework/page_help.h"
#include "confpages/framework/tests/page_home.h"
#include "gui/qt_metrics.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"
#include "gui/tests/window_checks.h"
#include "tools/tovra-cpl/cpl_window.h"
#include "platform/home.h"
#include "platform/named_event.h"
#include "platform/registry.h"
#include "test_support/refusing_registry.h"
#include "test_support/run_program.h"

namespace {

using namespace tovra;
using namespace tovra::cpl;

// Records the key presses that reach a widget itself, after every filter.
class KeyRecorder final : public QObject {
 public:
  std::vector<int> keys;

 protected:
  // Returning false lets the event go on, so recording does not change what the widget does. A key
  // listed here has already got past the window's key filter.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->key());
    return false;
  }
};

class CplWindowTest : public test::PageHome {
 protected:
  // The window over the fixture library's pages.
  CplWindow& Open(bool global_names = false) {
    PageModule module;
    std::string error;
    EXPECT_TRUE(LoadPageModule(tovra::test::BuiltFile("ConfPageFixture.so"), module, error)) << error;
    CplOptions options;
    options.global_names = global_names;
    window_ = std::make_unique<CplWindow>(options, std::vector<PageModule>{module});
    window_->show();
    window_->activateWindow();
    QApplication::processEvents();
    return *window_;
  }

  QWidget* PageWidget(const char* name, std::size_t tab = 0) {
    return window_->Page(tab)->GetHwnd()->findChild<QWidget*>(QString::fromLatin1(name));
  }
  QAbstractButton* Button(const char* name) { return window_->findChild<QAbstractButton*>(QString::fromLatin1(name)); }

  // Presses and releases a key in a widget the way Qt delivers it: through
  // the application, so the window's key filter sees it.
  static void Press(QWidget* to, int key, const QString& text = QString()) {
    to->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &release);
  }
  static void Type(QWidget* to, const std::string& text) {
    // The key code is that of the upper-case letter while the text keeps its case: 'a' is sent as
    // 65, Qt::Key_A, with the text "a".
    for (char c : text) Press(to, std::toupper(static_cast<unsigned char>(c)), QString(QChar(c)));
  }

  // Matches a whole line, answer included, so false can also mean that the message got another
  // answer.
  bool Logged(const std::string& line) const {
    const auto& log = window_->Log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  // Declared before window_, so that the application is made first and destroyed last; widgets
  // need a QApplication throughout their life.
  gui::test::WithApplication app_;
  std::unique_ptr<CplWindow> window_;
};

TEST_F(CplWindowTest, ATabForEveryPageAndNothingSentBeforeCreate) {
  CplWindow& window = Open();
  ASSERT_EQ(window.PageCount(), 2u);
  EXPECT_EQ(window.Tabs()->tabText(0), QStringLiteral("ConfPageFixture 0"));
  EXPECT_EQ(window.Tabs()->tabText(1), QStringLiteral("ConfPageFixture 1"));
  // The fixture page marks itself modified in its constructor, before Create.
  EXPECT_FALSE(Logged("page 0 -> MODIFIED: 0"));
  EXPECT_FALSE(Button("apply")->isEnabled());
}

TEST_F(CplWindowTest, ApplyFollowsModifiedAndUnmodified) {
  Open();
  Type(PageWidget("text"), "ab");
  EXPECT_TRUE(Logged("page 0 -> MODIFIED: 0"));
  EXPECT_TRUE(Button("apply")->isEnabled());
  Button("apply")->click();
  EXPECT_TRUE(Logged("page 0 <- APPLY: 1"));
  // Apply goes to both pages, though only page 0 was edited. Page 0 then withdraws its change
  // itself, and the button goes off again.
  EXPECT_TRUE(Logged("page 1 <- APPLY: 1"));
  EXPECT_TRUE(Logged("page 0 -> UNMODIFIED: 0"));
  EXPECT_FALSE(Button("apply")->isEnabled());
}

TEST_F(CplWindowTest, AnswerSevenTellsTheOperatorToRestart) {
  gui::test::RecordedBoxes boxes;
  Open();
  Type(PageWidget("text"), "restart");
  Button("ok")->click();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, kRestartNotice);
  EXPECT_EQ(boxes.shown[0].type, gui::MB_OK | gui::MB_ICONINFORMATION);
  EXPECT_FALSE(window_->isVisible()) << "OK closes the window once the pages have saved";
}

// However small the operator drags the panel, each page keeps its template
// size: its list has room and its buttons lie inside it.
TEST_F(CplWindowTest, ThePanelKeepsRoomForEveryPage) {
  std::vector<PageModule> modules;
  for (const char* file : {"Cordane.so", "Halvery.so"}) {
    PageModule module;
    std::string error;
    ASSERT_TRUE(LoadPageModule(tovra::test::BuiltFile(file), module, error)) << error;
    modules.push_back(module);
  }
  window_ = std::make_unique<CplWindow>(CplOptions{}, modules);
  window_->show();
  // Far smaller than the pages need, so the window's minimum size has to hold; without one the
  // checks below would fail.
  window_->resize(40, 30);
  QApplication::processEvents();
  for (std::size_t tab = 0; tab < window_->PageCount(); ++tab) {
    SCOPED_TRACE(window_->PageName(tab));
    // A page is measured only once its tab is current and pending events are handled, since a
    // hidden tab's layout may be out of date.
    window_->Tabs()->setCurrentIndex(static_cast<int>(tab));
    QApplication::processEvents();
    QWidget* page = window_->Page(tab)->GetHwnd();
    EXPECT_GE(page->width(), page->sizeHint().width());
    EXPECT_GE(page->height(), page->sizeHint().height());
    EXPECT_GT(page->findChild<QWidget*>(QStringLiteral("list"))->height(), 0) << "the list has no height";
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
      EXPECT_TRUE(page->rect().contains(b->geometry())) << b->text().toStdString();
  }
}

// OK over a save the store refuses: the page says so, the panel stays open on
// that page with the operator's edit, and the next OK saves it and closes.
TEST_F(CplWindowTest, OkAfterARefusedSaveKeepsThePanelAndTheEdit) {
  {
    // One stored folder gives the list one row to delete, and its name is what the last check
    // looks up.
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\ScriptFolders"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("/srv/drop", "drop.tvr"), ERROR_SUCCESS);
  }
  PageModule module;
  std::string error;
  ASSERT_TRUE(LoadPageModule(tovra::test::BuiltFile("Cordane.so"), module, error)) << error;
  window_ = std::make_unique<CplWindow>(CplOptions{}, std::vector<PageModule>{module});
  window_->show();
  QApplication::processEvents();
  // The library shows its own boxes: each is noted and answered as it comes up.
  std::vector<std::string> boxes;
  // A box runs its own event loop inside the click on OK, and this timer still fires there.
  // Without it the click would not return. Every 10 ms it looks for an open box, notes its text
  // and closes it.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes.push_back(box->text().toStdString());
      box->done(QMessageBox::Ok);
    }
  });
  answer.start(10);
  window_->Tabs()->setCurrentIndex(1);
  auto* list = static_cast<QTreeView*>(PageWidget("list", 1));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->model()->rowCount(), 1);
  list->setCurrentIndex(list->model()->index(0, 0));
  Press(list, Qt::Key_Delete);
  ASSERT_EQ(list->model()->rowCount(), 0);
  ASSERT_TRUE(Button("apply")->isEnabled());

  // The edit is on tab 1, so leaving that tab here shows that OK itself brings the failing page
  // back to the front.
  window_->Tabs()->setCurrentIndex(0);
  {
    // Refuses registry writes until the end of this block, so that the first OK fails and the
    // second can save.
    tovra::test::RefuseValueWrites refuse(MachineRegistryPath());
    Button("ok")->click();
  }
  QApplication::processEvents();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("error"), std::string::npos) << boxes[0];
  EXPECT_TRUE(window_->isVisible()) << "OK over a refused save closed the panel";
  EXPECT_EQ(window_->CurrentTab(), 1) << "the page that failed is shown";
  ASSERT_NE(window_->Page(1)->GetHwnd(), nullptr);
  // The row was deleted before the failed save; a page that reloaded from the registry would show
  // one row again.
  EXPECT_EQ(list->model()->rowCount(), 0) << "the edit is still there";
  EXPECT_TRUE(Button("apply")->isEnabled());

  Button("ok")->click();
  QApplication::processEvents();
  EXPECT_FALSE(window_->isVisible());
  RegKey key;
  std::string text;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\ScriptFolders"), ERROR_SUCCESS);
  EXPECT_NE(key.QueryString("/srv/drop", text), ERROR_SUCCESS) << "the second OK saved the deletion";
}

TEST_F(CplWindowTest, EnterAndEscapeCloseNothing) {
  CplWindow& window = Open();
  for (QWidget* to : {PageWidget("text"), static_cast<QWidget*>(Button("apply")), PageWidget("list")}) {
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) Press(to, key);
  }
  QApplication::processEvents();
  EXPECT_TRUE(window.isVisible());
  ASSERT_NE(window.Page(0)->GetHwnd(), nullptr);
  EXPECT_TRUE(window.Page(0)->GetHwnd()->isVisible());
  EXPECT_FALSE(Logged("page 0 <- APPLY: 1"));
}

TEST_F(CplWindowTest, F5ReachesThePageOnlyThroughFilterDllMsg) {
  Open();
  QWidget* text = PageWidget("text");
  KeyRecorder dispatched;
  text->installEventFilter(&dispatched);
  Press(text, Qt::Key_F5);
  Press(text, Qt::Key_F5);
  // The plain letter shows that the recorder works: its list holds A alone, while both F5 presses
  // went to the page's counter.
  Press(text, Qt::Key_A, QStringLiteral("a"));
  EXPECT_EQ(static_cast<QLabel*>(PageWidget("keys"))->text(), QStringLiteral("F5 presses: 2"));
  EXPECT_EQ(dispatched.keys, std::vector<int>{Qt::Key_A}) << "a key the filter took is not dispatched";
}

TEST_F(CplWindowTest, AThrowingFilterAnswersZeroAndTheKeyIsDispatched) {
  CplWindow& window = Open();
  // With page 1 current the fixture's filter throws. The panel must treat that as a key not taken,
  // so F5 and the letter after it still arrive.
  window.Tabs()->setCurrentIndex(1);
  auto* text = static_cast<QLineEdit*>(PageWidget("text", 1));
  KeyRecorder dispatched;
  text->installEventFilter(&dispatched);
  Press(text, Qt::Key_F5);
  Type(text, "x");
  EXPECT_EQ(dispatched.keys, (std::vector<int>{Qt::Key_F5, Qt::Key_X}));
  EXPECT_EQ(text->text(), QStringLiteral("x"));
}

struct GlobalCase {
  const char* name;
  bool global_names;
  const char* logged;
};

class CplGlobalNames : public CplWindowTest, public ::testing::WithParamInterface<GlobalCase> {};

// Both names reach one event; the log shows which answer the page was given.
TEST_P(CplGlobalNames, TheHostsAnswerAndAHeldEventIsSet) {
  // Held by the test before Apply, so that the page finds an existing event to set.
  auto event = NamedEvent::Create("ZQ_EVENT_FixtureSaved", false);
  ASSERT_TRUE(event);
  Open(GetParam().global_names).Apply();
  EXPECT_TRUE(Logged(GetParam().logged));
  EXPECT_EQ(WaitAny({event.get()}, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CplGlobalNames, ::testing::Values(
    GlobalCase{"Plain", false, "page 0 -> QUERYGLOBALNAMES: 0"},
    GlobalCase{"Global", true, "page 0 -> QUERYGLOBALNAMES: 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CplWindowTest, AMissingServiceEventIsSilent) {
  gui::test::RecordedBoxes boxes;
  // Unlike the test above, this one creates no event, so the page finds none to set; Apply still
  // succeeds and no box comes up.
  EXPECT_TRUE(Open().Apply());
  EXPECT_TRUE(Logged("page 0 <- APPLY: 1"));
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(CplWindowTest, AnEmptyMainHelpPathGivesHelpOneAndHasHelpZero) {
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kConfKey), ERROR_SUCCESS);
  key.SetString(kMainHelpPathValue, "");
  CplWindow& window = Open();
  // The two answers differ: with an empty path there is no help to offer, hence 0 and a disabled
  // button, yet a help request sent anyway is answered with 1.
  EXPECT_EQ(window.SendToCurrentPage(WM_CONFPAGE_HASHELP), 0);
  EXPECT_EQ(window.SendToCurrentPage(WM_CONFPAGE_HELP), 1);
  EXPECT_FALSE(Button("help")->isEnabled());
}

TEST_F(CplWindowTest, HelpOpensMainHelpPathWithXdgOpen) {
  // An xdg-open of our own, first on PATH, that records what it is given.
  const std::string bin = dir_ / "bin";
  std::filesystem::create_directories(bin);
  const std::string record = dir_ / "opened";
  // The script writes to a .part file and then renames it, so the record appears complete in one
  // step and the poll below cannot read it half written.
  test::WriteText(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record + ".part\"\nmv \"" + record +
                                         ".part\" \"" + record + "\"\n");
  chmod((bin + "/xdg-open").c_str(), 0755);
  const std::string old_path = std::getenv("PATH");
  setenv("PATH", (bin + ":" + old_path).c_str(), 1);

  RegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kConfKey), ERROR_SUCCESS);
  key.SetString(kMainHelpPathValue, dir_ / "help.html");
  Open();
  ASSERT_TRUE(Button("help")->isEnabled());
  Button("help")->click();
  // xdg-open runs as a process of its own, so the click can return before the record exists. 200
  // tries of 50 ms wait up to about 10 seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(test::ReadText(record), dir_ / "help.html" + "\n");
  EXPECT_TRUE(Logged("page 0 <- HELP: 1"));
}

// The station's own pages as the operator gets them: each fills its tab at the
// panel's default size and grows with the panel, its list taking the room and
// its buttons staying at the bottom right.
TEST_F(CplWindowTest, ThePagesFillTheirTabAndGrowWithThePanel) {
  std::vector<PageModule> modules;
  for (const char* file : {"Cordane.so", "Halvery.so"}) {
    PageModule module;
    std::string error;
    ASSERT_TRUE(LoadPageModule(tovra::test::BuiltFile(file), module, error)) << error;
    modules.push_back(module);
  }
  window_ = std::make_unique<CplWindow>(CplOptions{}, modules);
  window_->show();
  QApplication::processEvents();
  ASSERT_EQ(window_->PageCount(), 3u);  // Add-Ons, Script Folders, Permanent Channels

  // Measures taken at both panel sizes. Buttons are kept as distances from the page's bottom right
  // corner, because those should stay put when the page grows.
  struct Seen {
    QRect page, list;
    std::vector<QPoint> buttons_from_corner;  // each button's bottom right to the page's
  };
  const auto seen = [&](std::size_t tab) {
    QWidget* page = window_->Page(tab)->GetHwnd();
    Seen s{page->rect(), page->findChild<QWidget*>(QStringLiteral("list"))->geometry(), {}};
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
      s.buttons_from_corner.push_back(page->rect().bottomRight() - b->geometry().bottomRight());
    }
    return s;
  };
  std::vector<Seen> before;
  for (std::size_t tab = 0; tab < window_->PageCount(); ++tab) {
    SCOPED_TRACE(window_->PageName(tab));
    window_->Tabs()->setCurrentIndex(static_cast<int>(tab));
    QApplication::processEvents();
    QWidget* page = window_->Page(tab)->GetHwnd();
    before.push_back(seen(tab));
    // No band of the tab is left unused around the page but the frame's margins.
    const QRect room = page->parentWidget()->contentsRect();
    const QMargins margins = page->parentWidget()->layout()->contentsMargins();
    EXPECT_EQ(page->geometry(), room.marginsRemoved(margins));
    // QRect::bottom() is the last row inside, hence the + 1: a list at y 0 with height 200 has
    // bottom() 199 and ends at 200. What remains below it must be a strip of 21 dialog units,
    // turned into pixels by the page's font.
    EXPECT_EQ(before.back().list.bottom() + 1 + gui::DialogRect(page->font(), {0, 0, 0, 21}).height(),
              page->height());
    gui::test::ExpectTextsFit(*page);
  }
  // All tabs are measured before this one resize, so the second loop compares each with its own
  // earlier size. A page that is not current now must still have grown once its tab is shown.
  window_->resize(window_->width() + 300, window_->height() + 200);
  QApplication::processEvents();
  for (std::size_t tab = 0; tab < window_->PageCount(); ++tab) {
    SCOPED_TRACE(window_->PageName(tab));
    window_->Tabs()->setCurrentIndex(static_cast<int>(tab));
    QApplication::processEvents();
    const Seen after = seen(tab);
    EXPECT_EQ(after.page.size(), before[tab].page.size() + QSize(300, 200));
    EXPECT_EQ(after.list.size(), before[tab].list.size() + QSize(300, 200));
    // A page that places its buttons on whole dialog units may round a pixel either way.
    ASSERT_EQ(after.buttons_from_corner.size(), before[tab].buttons_from_corner.size());
    for (std::size_t b = 0; b < after.buttons_from_corner.size(); ++b) {
      const QPoint moved = after.buttons_from_corner[b] - before[tab].buttons_from_corner[b];
      EXPECT_LE(std::abs(moved.x()), 1) << b;
      EXPECT_LE(std::abs(moved.y()), 1) << b;
    }
    // The last column takes the new width too, so that a long path shows more.
    auto* list = window_->Page(tab)->GetHwnd()->findChild<QTreeView*>(QStringLiteral("list"));
    const int last = list->header()->count() - 1;
    // The last column's right edge must come within 10 pixels of the viewport's: with a viewport
    // 400 wide, a position of 120 and a size of 275 give 395, which is above 390.
    EXPECT_GT(list->header()->sectionPosition(last) + list->header()->sectionSize(last),
              list->viewport()->width() - 10);
  }
}

}  // namespace
