// The main frame offscreen over a receive database filled by the receive-log
// module: its tabs, the selective marks and Delete All as the table sees
// them, the poll timer during a load, the display page and the control
// panel's start.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "component/reception_log.h"
#include "component/repository.h"
#include "gui/box_over_window.h"
#include "gui/message_box_type.h"
#include "gui/tests/readable.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"
#include "receive_db/receive_database.h"
#include "receive_db/tests/receive_backend.h"
#include "platform/data_sources.h"
#include "platform/db.h"
#include "platform/registry.h"
#include "platform/window_bus.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"
#include "viewer/model/display_filter.h"
#include "viewer/model/frame_commands.h"
#include "viewer/model/frame_settings.h"
#include "viewer/ui/config_sheet.h"
#include "viewer/ui/list_pane.h"
#include "viewer/ui/main_frame.h"
#include "viewer/ui/selective_pane.h"
#include "viewer/ui/tree_pane.h"

namespace {

using namespace tovra;
using namespace tovra::viewer;

// Runs a CMainFrame over the receive database of the base fixture. Settings and rows that the
// frame reads at its start go in first, through SetNumber, AddItem or SQL; Open then makes and
// shows the frame. The document works on a thread of its own, so Settle must run after a command
// or a database change before the panes are read.
class MainFrameTest : public test::ReceiveRecorderTest {
 protected:
  void TearDown() override {
    // The frame goes first, so that nothing it does on closing runs after the base fixture's
    // TearDown.
    frame_.reset();
    ReceiveRecorderTest::TearDown();
  }

  // A failed ASSERT leaves only this helper; the calling test goes on without the value.
  static void SetNumber(const char* name, DWORD value) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kVeskalKey), ERROR_SUCCESS);
    key.SetDword(name, value);
  }
  // guid and name are put into the statement as they are, so they must hold no single quote.
  static void AddItem(const char* guid, const char* name, int ignore = 0) {
    test::RunReceiveSql(std::string("INSERT INTO SelectiveReception (GUID, Name, Type, Ignore, RecvCount) VALUES ('") +
                        guid + "', '" + name + "', 0, " + std::to_string(ignore) + ", 0)");
  }
  // The default condition holds for every row, so the WHERE stays valid when no condition is
  // given.
  static std::int64_t Count(const std::string& table, const std::string& where = "1 = 1") {
    return test::ReceiveSqlInt("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }
  // Lets the document finish what it was asked and the panes take its notices.
  void Settle() {
    // Idle comes first, so that the notices are already queued when the event loop runs. Several
    // passes follow because handling one event may queue another.
    frame_->document().WaitUntilIdle();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  CMainFrame& Open() {
    // The new frame is made before the assignment drops an old one. A test that opens a second
    // frame therefore resets frame_ first, or the new frame could read settings that the old one
    // has not saved yet.
    frame_ = std::make_unique<CMainFrame>();
    frame_->ActivateFrame();
    Settle();
    return *frame_;
  }

  // Declared before frame_ and so destroyed after it: Qt widgets must not outlive the application.
  gui::test::WithApplication app_;
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(MainFrameTest, ATabLoadsItsToolbarAndMenuOnce) {
  CMainFrame& frame = Open();
  EXPECT_EQ(frame.current_tab(), 0);
  EXPECT_EQ(frame.toolbar_id(), 148);
  EXPECT_EQ(frame.menu_id(), 147);
  EXPECT_EQ(frame.windowTitle().toStdString(), "Tovra Receive Log");
  struct Step {
    int tab;
    int toolbar, menu, switches;
  };
  // switches is a running count. The second step chooses tab 1 again; QTabBar signals no change
  // for the index it already has, so the count stays at 1. Tabs 1 and 2 share toolbar 143 and
  // differ in the menu.
  const Step steps[] = {{1, 143, 136, 1}, {1, 143, 136, 1}, {2, 143, 148, 2}, {0, 148, 147, 3}};
  for (const Step& s : steps) {
    frame.tab_bar().setCurrentIndex(s.tab);
    EXPECT_EQ(frame.current_tab(), s.tab);
    EXPECT_EQ(frame.toolbar_id(), s.toolbar);
    EXPECT_EQ(frame.menu_id(), s.menu);
    EXPECT_EQ(frame.switches(), s.switches) << s.tab;
  }
  EXPECT_TRUE(frame.action(ID_REFRESH)->isEnabled());
  frame.SwitchToTab(2);
  // Select All follows the focus and not just the tab: on this same tab it is enabled for the list
  // and disabled for the tree.
  frame.selective_list().setFocus();
  EXPECT_TRUE(frame.CommandEnabled(ID_SELECT_ALL));
  frame.selective_tree().setFocus();
  EXPECT_FALSE(frame.CommandEnabled(ID_SELECT_ALL)) << "not the tree's command";
  EXPECT_TRUE(frame.CommandEnabled(ID_REFRESH));
  frame.SwitchToTab(0);
  EXPECT_FALSE(frame.CommandEnabled(ID_HELP));
  EXPECT_FALSE(frame.CommandEnabled(ID_RECEIVE)) << "nothing selected on another tab";
  EXPECT_FALSE(frame.CommandEnabled(ID_SELECT_ALL)) << "the selective list's command on another tab";
}

TEST_F(MainFrameTest, TheLastViewAndThePlacementComeBack) {
  SetNumber("LastView", 2);
  SetNumber("WindowPosLeft", 40);
  SetNumber("WindowPosTop", 30);
  SetNumber("WindowWidth", 500);
  SetNumber("WindowHeight", 400);
  {
    CMainFrame& frame = Open();
    EXPECT_EQ(frame.current_tab(), 2);
    EXPECT_EQ(frame.toolbar_id(), 143);
    EXPECT_EQ(frame.menu_id(), 148);
    EXPECT_EQ(frame.normalGeometry(), QRect(40, 30, 500, 400));
    frame.tab_bar().setCurrentIndex(1);
    frame.setGeometry(60, 50, 520, 410);
    // The settings are read back below only after the frame is gone, when its view, placement and
    // bars have been saved. The reference dangles from here on, so it is confined to this block.
    frame_.reset();
  }
  RegistryKey key(HKEY_CURRENT_USER, kVeskalKey);
  const FrameSettings s = ReadFrameSettings(key);
  EXPECT_EQ(s.last_view, 1);
  ASSERT_TRUE(s.position && s.size);
  EXPECT_EQ(s.position->first, 60u);
  EXPECT_EQ(s.size->second, 410u);
  RegKey bars;
  std::vector<std::uint8_t> state;
  ASSERT_EQ(bars.Open(HKEY_CURRENT_USER, kVeskalKey), ERROR_SUCCESS);
  EXPECT_EQ(bars.QueryBinary("ControlBars", state), ERROR_SUCCESS);
  EXPECT_FALSE(state.empty());
}

// A placement stored on a monitor that is gone opens on the screen of now,
// at its stored size where that fits.
TEST_F(MainFrameTest, APlacementOffEveryScreenIsBroughtOntoOne) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Left and top lie past the right and bottom edges, so no part of the window would be on this
  // screen.
  SetNumber("WindowPosLeft", static_cast<DWORD>(screen.right() + 2000));
  SetNumber("WindowPosTop", static_cast<DWORD>(screen.bottom() + 1500));
  SetNumber("WindowWidth", 500);
  SetNumber("WindowHeight", 400);
  CMainFrame& frame = Open();
  EXPECT_TRUE(screen.contains(frame.normalGeometry()))
      << frame.normalGeometry().x() << "," << frame.normalGeometry().y() << " off " << screen.width() << "x"
      << screen.height();
  // boundedTo takes the smaller width and the smaller height, so 500 x 400 is expected unless the
  // screen itself is smaller.
  EXPECT_EQ(frame.normalGeometry().size(), QSize(500, 400).boundedTo(screen.size()));
}

// The folder tree beside the files list keeps the width the operator gave
// it, and a folder name longer than that scrolls sideways instead of being cut.
TEST_F(MainFrameTest, TheTreeKeepsItsWidthAndScrollsSideways) {
  const std::string deep = "/var/tovra/recv/" + std::string(30, 's') + "/subscriptions-of-the-northern-region";
  test::RunReceiveSql("INSERT INTO Transmissions (TransID, Status, Name, MainFilePath, TxStart, RxStart, RxStop) "
                      "VALUES (7, 2, 'News', '" + deep + "/a.txt', '2026-12-01 10:00:00', '2026-12-01 10:00:10', "
                      "'2026-12-01 10:00:20')");
  test::RunReceiveSql("INSERT INTO ReceivedFiles (TransID, Status, FilePath, VirtualPath, RxStart, RxStop) VALUES "
                      "(7, 2, '" + deep + "/a.txt', 'a.txt', '2026-12-01 10:00:10', '2026-12-01 10:00:15')");
  {
    CMainFrame& frame = Open();
    auto* splitter = qobject_cast<QSplitter*>(frame.tree().parentWidget());
    ASSERT_NE(splitter, nullptr) << "the tree is in a splitter";
    // The two sizes and the handle add up to the splitter's full width. QSplitter shares out any
    // difference among its parts, and the tree would then not be exactly 260 wide.
    splitter->setSizes({260, splitter->width() - 260 - splitter->handleWidth()});
    QApplication::processEvents();
    // The deepest folder is chosen (the newest file's) and shown whole in its column.
    QTreeWidgetItem* item = frame.tree().currentItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0).toStdString(), "subscriptions-of-the-northern-region");
    const QRect cell = frame.tree().visualItemRect(item);
    // visualItemRect counts from the visible edge; adding the scroll bar's value gives the item's
    // place in the whole column. That indent plus the width of the text must fit into the column,
    // or scrolling could not bring the whole name into view.
    EXPECT_GE(frame.tree().columnWidth(0), cell.left() + frame.tree().horizontalScrollBar()->value() +
                                               frame.tree().fontMetrics().horizontalAdvance(item->text(0)))
        << "the name is cut";
    EXPECT_GT(frame.tree().horizontalScrollBar()->maximum(), 0) << "no way to scroll to the rest";
    frame_.reset();
  }
  CMainFrame& again = Open();
  QApplication::processEvents();
  EXPECT_EQ(again.tree().width(), 260);
}

// A box the document posts while a question is up waits for the answer: the
// boxes never stack over one another.
TEST_F(MainFrameTest, APostedBoxWaitsUntilTheQuestionIsAnswered) {
  CMainFrame& frame = Open();
  std::vector<std::string> seen;  // the text of each box as it comes up, with what was under it
  // The boxes here are real and block their caller, so the test acts from a timer. It looks every
  // 10 ms and notes each box once: the same text as the last one means that the same box is still
  // up.
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || (!seen.empty() && seen.back() == box->text().toStdString())) return;
    seen.push_back(box->text().toStdString());
    if (seen.size() == 1) {
      // While the question is up the document reports a failure.
      frame.PostMessageBox("The receive log cannot be read.", "", gui::MB_OK);
      // The question stays up for 300 ms after the post, which gives a second box time to appear
      // over it if it were going to. With box as the context, the callback is dropped should the
      // box go first.
      QTimer::singleShot(300, box, [box] {
        EXPECT_EQ(QApplication::activeModalWidget(), box) << "a box opened over the question";
        box->done(QMessageBox::No);
      });
    } else {
      box->done(QMessageBox::Ok);
    }
  });
  look.start(10);
  // Blocks until the question is answered. The posted box may still be to come when this returns,
  // hence the loop below.
  gui::ShowOverWindow(&frame, "Delete the 2 selected files?", "", gui::MB_YESNO);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen.size() < 2 && std::chrono::steady_clock::now() < give_up)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(seen, (std::vector<std::string>{"Delete the 2 selected files?", "The receive log cannot be read."}));
}

// Exit while a deletion waits for the database: the window stays, saying
// so, and closes once the deletion has ended; the rows are gone.
TEST_F(MainFrameTest, ExitDuringADeletionWaitsForIt) {
  test::RecordSampleLog(*recorder_);
  CMainFrame& frame = Open();
  ASSERT_GT(frame.files().model()->rowCount(), 0);
  const std::int64_t before = Count("ReceivedFiles");
  // Another writer holds the log: the deletion waits for it.
  DbConnection holder;
  ASSERT_TRUE(holder.Open(kReceiveDataSource)) << holder.ErrorText();
  ASSERT_TRUE(holder.Begin()) << holder.ErrorText();
  // Setting Status to itself changes no value but makes the transaction a writer, so it holds the
  // lock until the rollback.
  ASSERT_TRUE(holder.Execute("UPDATE Transmissions SET Status = Status")) << holder.ErrorText();

  gui::test::RecordedBoxes boxes;
  // This No does not call the deletion off: it is expected to be pending right after the command
  // and to remove its row in the end.
  boxes.answers.push_back(gui::IDNO);
  frame.files().setFocus();
  // Just row 0 is selected, so the count must fall by exactly one.
  frame.files().selectionModel()->select(frame.files().model()->index(0, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_TRUE(frame.Command(ID_DELETE));
  EXPECT_TRUE(frame.files().deleting());
  EXPECT_TRUE(frame.document().DeletionPending());
  frame.Command(ID_APP_EXIT);
  // Long enough for a deletion that did not wait to end, and for the window to go with it.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < settle) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // Checked before the window, because a visible window proves something only while the deletion
  // is still waiting.
  ASSERT_TRUE(frame.document().DeletionPending()) << "the deletion did not wait for the other writer";
  EXPECT_TRUE(frame.isVisible()) << "the window went while the deletion runs";
  EXPECT_NE(frame.log_state_text().toStdString().find("deletion"), std::string::npos)
      << frame.log_state_text().toStdString();

  // Frees the log. The window must now close by itself, with no second exit command.
  ASSERT_TRUE(holder.Rollback()) << holder.ErrorText();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (frame.isVisible() && std::chrono::steady_clock::now() < give_up)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(frame.isVisible());
  EXPECT_EQ(Count("ReceivedFiles"), before - 1);
}

TEST_F(MainFrameTest, AMarkClickWritesIgnoreToTheTable) {
  AddItem("{m}", "loose");
  CMainFrame& frame = Open();
  frame.SwitchToTab(2);
  CSelectiveRecpTreePane& tree = frame.selective_tree();
  // A name without a separator belongs to the root group, here the first child of top(). That
  // group must be current for the list to show the item.
  tree.setCurrentItem(tree.ItemOf(tree.top().children().front().get()));
  Settle();
  CSelectiveRecpRightPane& list = frame.selective_list();
  ASSERT_EQ(list.model()->rowCount(), 1);
  const QRect rect = list.visualRect(list.model()->index(0, 0));
  // A point just inside the left edge of the mark, halfway down the row.
  const QPoint at(list.MarkLeft() + 4, rect.center().y());
  // Each press flips the mark: Ignore starts at 0, becomes 1, then 0 again. A press without a
  // release is enough. Waiting for the document will do instead of Settle, since the table is read
  // and not the pane.
  for (int expected : {1, 0}) {
    QMouseEvent press(QEvent::MouseButtonPress, at, list.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &press);
    frame.document().WaitUntilIdle();
    EXPECT_EQ(Count("SelectiveReception", "GUID = '{m}' AND Ignore = " + std::to_string(expected)), 1);
  }
  EXPECT_EQ(frame.count_text().toStdString(), "1 item(s)");
}

TEST_F(MainFrameTest, DeleteAllLeavesTheRootAlone) {
  AddItem("{a}", "Weather\\Today\\sun");
  AddItem("{b}", "loose");
  CMainFrame& frame = Open();
  frame.SwitchToTab(2);
  CSelectiveRecpTreePane& tree = frame.selective_tree();
  ASSERT_EQ(tree.topLevelItemCount(), 1);
  // Only Weather counts here: Today lies below it, and loose is an item of the root itself, which
  // the tree does not show.
  EXPECT_EQ(tree.topLevelItem(0)->childCount(), 1);
  gui::test::RecordedBoxes boxes;
  // The answers are used in order: No for the first command, Yes for the second.
  boxes.answers = {gui::IDNO, gui::IDYES};
  EXPECT_TRUE(frame.Command(ID_DELETE_ALL_ITEMS));
  Settle();
  EXPECT_EQ(Count("SelectiveReception"), 2) << "No deletes nothing";
  EXPECT_TRUE(frame.Command(ID_DELETE_ALL_ITEMS));
  Settle();
  EXPECT_EQ(Count("SelectiveReception"), 0);
  ASSERT_EQ(tree.topLevelItemCount(), 1);
  EXPECT_EQ(tree.topLevelItem(0)->text(0).toStdString(), "\\");
  EXPECT_EQ(tree.topLevelItem(0)->childCount(), 0);
  EXPECT_EQ(frame.selective_list().model()->rowCount(), 0);
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].type, gui::MB_ICONQUESTION | gui::MB_YESNO);
}

TEST_F(MainFrameTest, DeleteAllAndClearAllAskFirst) {
  test::RecordSampleLog(*recorder_);
  struct Case {
    int command;
    int answer;
    std::int64_t left;
  };
  // The cases share one log and depend on their order: No must leave the 3 sample transmissions in
  // place for the second command, and Yes then removes them.
  const Case cases[] = {{ID_DELETE_ALL, gui::IDNO, 3}, {ID_CLEAR_ALL, gui::IDYES, 0}};
  CMainFrame& frame = Open();
  for (const Case& c : cases) {
    gui::test::RecordedBoxes boxes;
    boxes.answers = {c.answer};
    EXPECT_TRUE(frame.Command(c.command));
    Settle();
    EXPECT_EQ(Count("Transmissions"), c.left) << c.command;
    ASSERT_EQ(boxes.shown.size(), 1u);
    // MB_DEFBUTTON2 makes No the default button, so Enter alone does not confirm the deletion.
    EXPECT_EQ(boxes.shown[0].type, gui::MB_ICONERROR | gui::MB_YESNO | gui::MB_DEFBUTTON2);
  }
}

// The database thread's first load waits for the transmissions map, which
// another thread holds from before the frame is made; the poll timer still
// ticks on the interface thread, and the load ends only after the ticks.
TEST_F(MainFrameTest, ThePollTimerRunsDuringALoad) {
  test::RecordSampleLog(*recorder_);
  SetNumber("DatabasePollingInterval", 1);
  TransmissionsMap* map = nullptr;
  std::promise<TransmissionsMap*> made;
  std::promise<void> held;
  std::promise<void> release;
  // Three promises fix the order: made hands over the map once the frame exists, held says that
  // the lock is taken, and release lets it go. The limit on the last wait frees the map even if no
  // release comes.
  std::thread holder([&] {
    auto rows = made.get_future().get()->Lock();
    held.set_value();
    release.get_future().wait_for(std::chrono::minutes(2));
  });
  // The map is let go whatever the checks find.
  struct Letter {
    std::promise<void>& release;
    std::thread& holder;
    ~Letter() {
      // Destroying a thread that is still joinable ends the program, so leaving the test early
      // must release and join here. On the normal path the thread is already joined, and setting
      // release a second time would throw.
      if (!holder.joinable()) return;
      release.set_value();
      holder.join();
    }
  } letter{release, holder};
  // The document, and so its map, is made with the frame; its first reload
  // is queued when the frame first shows.
  frame_ = std::make_unique<CMainFrame>();
  map = &frame_->document().transmissions();
  made.set_value(map);
  held.get_future().wait();
  // The first load may start only now, with the map held. Open would not do here: its Settle waits
  // for the document to be idle, while the load waits for the map.
  frame_->ActivateFrame();
  // The bound only keeps a fault from hanging the run.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Two ticks, because a single one would not show that the timer keeps running.
  while (frame_->poll_ticks() < 2 && std::chrono::steady_clock::now() < give_up)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_GE(frame_->poll_ticks(), 2);
  EXPECT_FALSE(map->TrySize()) << "the load still waits for the map";
  // The checks above need the map held, and Settle below needs it free, since the document is not
  // idle until the load has had the map.
  release.set_value();
  holder.join();
  Settle();
  EXPECT_EQ(map->Size(), 3u);
  EXPECT_EQ(frame_->progress_text().toStdString(), "");
  frame_->SwitchToTab(1);
  Settle();
  EXPECT_EQ(frame_->transmissions().model()->rowCount(), 3);
}

// Polls while the log's table cannot be read: one box for them all, the rows
// stay listed, and the message pane says the log is not current until a
// poll reads it again.
TEST_F(MainFrameTest, FailedPollsShowOneBoxAndKeepTheRows) {
  test::RecordSampleLog(*recorder_);
  CMainFrame& frame = Open();
  frame.SwitchToTab(1);
  Settle();
  ASSERT_EQ(frame.transmissions().model()->rowCount(), 3);
  EXPECT_TRUE(frame.log_state_text().isEmpty());
  gui::test::RecordedBoxes boxes;
  test::RunReceiveSql("ALTER TABLE Transmissions RENAME TO TransmissionsAway");
  // Four failed polls and the refresh asked for by hand must together give a single box.
  for (int i = 0; i < 4; ++i) {
    frame.document().RequestPoll();
    Settle();
  }
  frame.Command(ID_REFRESH);
  Settle();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Unable to Open Receive Log Database.");
  EXPECT_FALSE(frame.log_state_text().isEmpty());
  EXPECT_EQ(frame.transmissions().model()->rowCount(), 3);

  test::RunReceiveSql("ALTER TABLE TransmissionsAway RENAME TO Transmissions");
  frame.document().RequestPoll();
  Settle();
  EXPECT_TRUE(frame.log_state_text().isEmpty());
  EXPECT_EQ(frame.transmissions().model()->rowCount(), 3);
  EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(MainFrameTest, UncheckingTheTimeFilterWritesZeroAndReloadsUnfiltered) {
  test::RecordSampleLog(*recorder_);  // received in 2023
  // The sample rows are older than one day, so the first load must find none. The 3 rows at the
  // end can then come only from lifting the filter.
  SetNumber("DisplayFilterDays", 1);
  CMainFrame& frame = Open();
  ASSERT_EQ(frame.document().transmissions().Size(), 0u);
  bool seen = false;
  // Queued before the command, because the command returns only after the modal sheet has closed;
  // the timer fires inside the sheet's event loop. seen shows that the checks in here really ran.
  QTimer::singleShot(0, [&] {
    auto* sheet = dynamic_cast<CConfigSheet*>(QApplication::activeModalWidget());
    if (!sheet) return;
    seen = true;
    EXPECT_TRUE(sheet->page().filter_box()->isChecked());
    EXPECT_TRUE(sheet->page().days_edit()->isEnabled());
    sheet->page().filter_box()->click();
    EXPECT_FALSE(sheet->page().days_edit()->isEnabled());
    sheet->accept();
  });
  EXPECT_TRUE(frame.Command(ID_CONFIGURE_LOG));
  ASSERT_TRUE(seen);
  Settle();
  DisplayFilterSettings settings;
  ReadDisplayFilter(settings);
  EXPECT_EQ(settings.days, 0u);
  EXPECT_EQ(settings.hours, 0u);
  EXPECT_EQ(frame.document().transmissions().Size(), 3u);
}

TEST_F(MainFrameTest, TheConfigurationCommandStartsTheControlPanelBesideIt) {
  CMainFrame& frame = Open();
  test::TempDir folder;
  const std::string marker = folder.path() + "/started";
  gui::test::RecordedBoxes boxes;
  // The folder is still empty, so the start fails and a box must say so; the command itself still
  // answers true.
  frame.SetProgramFolder(folder.path());
  EXPECT_TRUE(frame.Command(ID_TOVRA_CONFIGURATION));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Unable to launch the configuration panel.");

  const std::string program = folder.path() + "/tovra-cpl";
  // The script finds its own folder from $0, so the place of its mark does not depend on the
  // working directory. It needs the execute permission set below to start.
  test::WriteText(program, "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  EXPECT_TRUE(frame.Command(ID_TOVRA_CONFIGURATION));
  EXPECT_EQ(boxes.shown.size(), 1u) << "no second box";
  // The program runs as a process of its own, so its mark may appear some time after the command
  // returns.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(MainFrameTest, AnOpenControlPanelIsAskedForwardInsteadOfStartedAgain) {
  CMainFrame& frame = Open();
  test::TempDir folder;
  const std::string program = folder.path() + "/tovra-cpl";
  test::WriteText(program, "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n");
  // The program could be started, so a missing mark shows that it was left alone and not that the
  // start failed.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  frame.SetProgramFolder(folder.path());
  // Takes the place of an open panel: the frame has to find this window and send it a message.
  auto panel = MessageWindow::Create("TovraCplFrame", "Tovra Configuration", [](const WindowMessage&) { return 0u; });
  ASSERT_TRUE(panel);
  gui::test::RecordedBoxes boxes;
  EXPECT_TRUE(frame.Command(ID_TOVRA_CONFIGURATION));
  WindowMessage m;
  ASSERT_TRUE(panel->GetMessage(m, 5000));
  // RegisterWindowMessage gives the same number for the same text, so sender and receiver need to
  // share only the name.
  EXPECT_EQ(m.message, RegisterWindowMessage("TovraCplRestore"));
  // A started program would have written its mark by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/started"));
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MainFrameTest, TheFirstWindowIsRoomyAndEveryTextFits) {
  CMainFrame& frame = Open();
  const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
  // No placement is stored, so the frame picks its own size. A screen smaller than 800 x 500
  // lowers the limits to the room it has.
  EXPECT_GE(frame.width(), std::min(800, room.width()));
  EXPECT_GE(frame.height(), std::min(500, room.height()));
  for (int tab = 0; tab < kTabCount; ++tab) {
    frame.SwitchToTab(tab);
    QApplication::processEvents();
    EXPECT_EQ(gui::test::ClippedTexts(frame), std::vector<std::string>()) << "tab " << tab;
  }
}

TEST_F(MainFrameTest, DialogsAndBoxesOpenCentredOverTheFrameUnderTheirTitles) {
  CMainFrame& frame = Open();
  // Moves the frame from where it opened, so that a dialog placed by the old position would be
  // caught.
  frame.move(120, 60);
  QApplication::processEvents();
  const struct {
    const char* name;
    std::function<void()> open;
    const char* caption;
  } cases[] = {
      {"About", [&] { frame.Command(ID_APP_ABOUT); }, "About Receive Log"},
      {"Receive Log Configuration", [&] { frame.Command(ID_CONFIGURE_LOG); }, "Receive Log Configuration"},
      {"Delete All", [&] { frame.Command(ID_DELETE_ALL); }, "Tovra Receive Log"},
      {"Select Columns", [&] { frame.files().setFocus(); frame.Command(ID_SELECT_COLUMNS); }, "Select Columns"},
      {"a box of the document",
       [&] {
         frame.PostMessageBox("The receive log cannot be read.", "", gui::MB_OK);
         QApplication::processEvents();
       },
       "Tovra Receive Log"},
  };
  for (const auto& c : cases) {
    bool seen = false;
    // Looks for the window until it is up: a posted box comes some events later.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      // QMessageBox is a QDialog too, so one cast covers both dialogs and boxes.
      auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!window || seen) return;
      seen = true;
      look.stop();
      EXPECT_EQ(window->windowTitle().toStdString(), c.caption) << c.name;
      EXPECT_TRUE(gui::test::CentredOver(*window, frame)) << c.name;
      EXPECT_EQ(gui::test::ClippedTexts(*window), std::vector<std::string>()) << c.name;
      // Closing the window from here is what lets open() return when it is blocked in a modal
      // loop.
      window->done(QDialog::Rejected);
    });
    // Must start before open(), which may not return while its window is up.
    look.start(10);
    c.open();
    EXPECT_TRUE(seen) << c.name;
  }
}

}  // namespace
