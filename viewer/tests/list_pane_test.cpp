// The log lists offscreen over a seeded document (no database is opened).
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/grab.h"
#include "gui/message_box_type.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"
#include "receive_db/receive_database.h"
#include "test_support/station_test.h"
#include "viewer/model/list_cells.h"
#include "viewer/ui/list_pane.h"
#include "viewer/ui/select_columns_dlg.h"

namespace {

using namespace tovra;
using namespace tovra::viewer;

// Of the three times only the stop time is set, so its column is the one with text to measure. The
// directory decides whether a file is listed, as it must equal the selected one.
LogEntry Row(const char* name, std::int32_t status, std::uint32_t id, const char* directory = "/recv") {
  LogEntry e;
  e.name = std::string(name);
  e.file_name = std::string(name);
  e.directory = std::string(directory);
  e.status = status;
  e.trans_id = id;
  e.rx_stop = 1700000000;
  return e;
}

class ListPaneTest : public test::StationTest {
 protected:
  // Declared before doc_, so it is built first and destroyed after the document.
  gui::test::WithApplication app_;
  CVeskalDoc doc_;

  // Replaces the selection. Select adds row after row, so the old selection has to be cleared
  // first, and Rows widens each index to its whole row.
  void Select(CListPane& pane, const std::vector<int>& rows) {
    pane.selectionModel()->clearSelection();
    for (int r : rows)
      pane.selectionModel()->select(pane.model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Lets the worker's result arrive; the bound only keeps a fault from hanging the run.
  static void WaitIdle(CListPane& pane) {
    // Events are handled in slices of up to 50 ms, because the result is taken on this thread.
    // Running out of time is not reported here; the caller's own expectations have to catch it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (pane.busy() && std::chrono::steady_clock::now() < give_up)
      QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // The log's tables, for the document's deletions to run on.
  void SetUp() override {
    test::StationTest::SetUp();
    ReceiveDatabase tables;
    ASSERT_TRUE(tables.Get());
  }
  // Lets the document's deletion end and the list take its outcome.
  void WaitForDeletion(CListPane& pane) {
    // An idle document is not enough: deleting() stays true until the pane has handled the outcome
    // as an event.
    doc_.WaitUntilIdle();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (pane.deleting() && std::chrono::steady_clock::now() < give_up)
      QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // Reads the keys from the table and counts with listed(), not rowCount(), because the model
  // hands its rows to the view in batches.
  static std::vector<std::uint32_t> Listed(CListPane& pane) {
    std::vector<std::uint32_t> keys;
    for (std::size_t i = 0; i < pane.table().listed(); ++i) keys.push_back(pane.table().KeyAt(static_cast<int>(i)));
    return keys;
  }
  // all_columns() includes the hidden ones, so a copy is marked as shown throughout and handed
  // back.
  static void ShowEveryColumn(CListPane& pane) {
    std::vector<ColumnInfo> all = pane.all_columns();
    for (ColumnInfo& c : all) c.shown = 1;
    pane.TakeColumns(all);
  }
  // The column is a position among the columns now shown, not an index into all_columns().
  static std::string Cell(CListPane& pane, int row, int column) {
    return pane.model()->index(row, column).data().toString().toStdString();
  }
};

TEST_F(ListPaneTest, FirstSelectColumnsEntryStaysChecked) {
  std::vector<ColumnInfo> columns = DefaultColumns(LogPane::Transmissions);
  CSelectColumnsDlg dialog(columns);
  QListWidget* list = dialog.list();
  ASSERT_EQ(list->count(), static_cast<int>(columns.size()));
  EXPECT_EQ(list->item(0)->text().toStdString(), "  Publication");
  EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsEnabled);
  // Setting the state in code works even on the first entry, which the operator cannot change.
  // accept() must still report that column as shown.
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
  dialog.accept();
  EXPECT_TRUE(dialog.columns()[0].shown);
  for (std::size_t i = 1; i < columns.size(); ++i) EXPECT_FALSE(dialog.columns()[i].shown) << i;
}

TEST_F(ListPaneTest, EveryTitleAndEveryTimeFitsItsDefaultWidth) {
  // Both lists need a row, and the file must lie in the selected directory, or there would be no
  // time to measure.
  doc_.files().Put(1, Row("a", 2, 7));
  doc_.transmissions().Put(7, Row("a", 2, 7));
  doc_.set_selected_directory("/recv");
  TransmissionListPane transmissions(doc_);
  ExploreFilesListPane files(doc_);
  // The casts give both pointers the same type, which the braced list needs.
  for (CListPane* pane : {static_cast<CListPane*>(&transmissions), static_cast<CListPane*>(&files)}) {
    // With no column hidden, header section i is also entry i of all_columns(), which the lookup
    // of the kind below relies on.
    ShowEveryColumn(*pane);
    const std::vector<ColumnInfo>& all = pane->all_columns();
    pane->OnInitialUpdate();
    const QFontMetrics title_font = pane->header()->fontMetrics();
    const int header_margin = pane->header()->style()->pixelMetric(QStyle::PM_HeaderMargin);
    for (int i = 0; i < pane->header()->count(); ++i) {
      const QString title = pane->model()->headerData(i, Qt::Horizontal).toString();
      // A title needs the width of its text and the style's margin on both sides.
      EXPECT_GE(pane->header()->sectionSize(i), title_font.horizontalAdvance(title) + 2 * header_margin)
          << title.toStdString();
      const int kind = all[static_cast<std::size_t>(i)].kind;
      if (kind == kTxStartColumn || kind == kRxStartColumn || kind == kRxStopColumn) {
        EXPECT_GE(pane->header()->sectionSize(i),
                  pane->fontMetrics().horizontalAdvance(QString::fromStdString(Cell(*pane, 0, i))) + 12)
            << title.toStdString() << " cuts its time";
      }
    }
  }
}

// At the default size a list shows the first screen of a seeded log whole:
// no file name or status is cut, and the last column reaches the list's
// right edge. A width the operator set stays as set.
TEST_F(ListPaneTest, TheFirstScreenOfCellsShowsWholeAndTheLastColumnTakesTheRest) {
  const char* names[] = {"firmware-2026-12-station-update-package.bin", "weather.dat", "a"};
  for (std::uint32_t i = 0; i < 40; ++i) {
    // The names repeat every three rows and the statuses every two, so the first six rows hold
    // each pairing: the long name has status 3 at i = 0 and status 1 at i = 3.
    LogEntry e = Row(names[i % 3], i % 2 ? 1 : 3, 7, "/var/tovra/recv/subscriptions/northern-region");
    doc_.files().Put(i + 1, e);
  }
  doc_.transmissions().Put(7, Row("firmware-2026-12-station-update-package.bin", 1, 7));
  doc_.set_selected_directory("/var/tovra/recv/subscriptions/northern-region");
  TransmissionListPane transmissions(doc_);
  ExploreFilesListPane files(doc_);
  for (CListPane* pane : {static_cast<CListPane*>(&transmissions), static_cast<CListPane*>(&files)}) {
    ShowEveryColumn(*pane);
    pane->resize(1580, 600);
    pane->show();
    pane->OnInitialUpdate();
    // Handling one event can post another, so a single round might end before the columns have
    // their final widths.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ASSERT_GT(pane->model()->rowCount(), 0);
    int right = 0;
    for (int column = 0; column < pane->header()->count(); ++column) {
      // The first column must leave 4 pixels beside its text, the others 12.
      const int offset = column == 0 ? 4 : 12;
      for (int row = 0; row < pane->model()->rowCount(); ++row) {
        const QString text = QString::fromStdString(Cell(*pane, row, column));
        EXPECT_GE(pane->header()->sectionSize(column), pane->fontMetrics().horizontalAdvance(text) + offset)
            << text.toStdString() << " is cut in column " << column;
      }
      // The sections stand side by side, so the sum of their widths is where the last column ends.
      right += pane->header()->sectionSize(column);
    }
    EXPECT_GE(right, pane->viewport()->width()) << "the list leaves its right part empty";
  }

  // The operator's width wins, now and in the next pane.
  files.header()->resizeSection(0, 90);
  QApplication::processEvents();
  EXPECT_EQ(files.header()->sectionSize(0), 90);
  // 90 pixels cut the long name. The refill brings the same texts again and must not widen the
  // column for them.
  files.Refill();
  QApplication::processEvents();
  EXPECT_EQ(files.header()->sectionSize(0), 90);
  EXPECT_EQ(files.CurrentColumns()[0].width, 90);
}

TEST_F(ListPaneTest, HiddenColumnsAndWidthsSurviveANewPane) {
  {
    // This pane is destroyed at the end of the block, so the next one can know the columns and the
    // width only from what was stored.
    TransmissionListPane pane(doc_);
    std::vector<ColumnInfo> columns = pane.all_columns();
    columns[1].shown = 0;  // "Status    "
    columns[4].shown = 1;  // "Transmission ID"
    pane.TakeColumns(columns);
    // By default columns 0, 1, 2 and 7 are shown. Without 1 and with 4, that leaves 0, 2, 4 and 7.
    ASSERT_EQ(pane.header()->count(), 4);
    pane.header()->resizeSection(1, 133);  // "File Name" now stands second
  }
  TransmissionListPane again(doc_);
  const std::vector<ColumnInfo>& columns = again.all_columns();
  EXPECT_FALSE(columns[1].shown);
  EXPECT_TRUE(columns[4].shown);
  // Section 1 of the header was column 2 of the full list, so the width has to come back at index
  // 2.
  EXPECT_EQ(columns[2].width, 133);
  ASSERT_EQ(again.header()->count(), 4);
  EXPECT_EQ(again.header()->sectionSize(1), 133);
  EXPECT_EQ(again.model()->headerData(2, Qt::Horizontal).toString().toStdString(), "Transmission ID");
}

TEST_F(ListPaneTest, ViewPlayAndEnter) {
  doc_.transmissions().Put(1, Row("incomplete", 1, 1));
  doc_.transmissions().Put(2, Row("complete", 2, 2));
  TransmissionListPane transmissions(doc_);
  std::vector<std::string> opened;
  // Notes the path instead of opening it; both panes of this test write to the same list.
  transmissions.SetOpener([&](const std::string& path) { opened.push_back(path); });
  transmissions.OnInitialUpdate();
  Select(transmissions, {0});
  // Row 0 has status 1, which View/Play does not take; row 1 has status 2, which it does.
  EXPECT_FALSE(transmissions.CanViewPlay());
  Select(transmissions, {1});
  EXPECT_TRUE(transmissions.CanViewPlay());
  transmissions.ViewPlay();
  EXPECT_EQ(opened, std::vector<std::string>{"/recv/complete"});

  doc_.files().Put(10, Row("a", 2, 2));
  doc_.files().Put(11, Row("b", 2, 2));
  doc_.set_selected_directory("/recv");
  ExploreFilesListPane files(doc_);
  files.SetOpener([&](const std::string& path) { opened.push_back(path); });
  files.OnInitialUpdate();
  Select(files, {0, 1});
  EXPECT_FALSE(files.CanViewPlay());
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // A key event starts out as accepted. Ignoring it first makes the check below show that the pane
  // itself took it.
  enter.ignore();
  QApplication::sendEvent(&files, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // Still just the path of the transmission: with two files selected, Enter is used up but opens
  // nothing.
  EXPECT_EQ(opened.size(), 1u);
  Select(files, {1});
  EXPECT_TRUE(files.CanViewPlay());
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&files, &again);
  EXPECT_EQ(opened.back(), "/recv/b");
}

TEST_F(ListPaneTest, HiddenPaneRefillsWhenShown) {
  doc_.transmissions().Put(1, Row("one", 2, 1));
  TransmissionListPane pane(doc_);
  pane.OnInitialUpdate();
  pane.show();
  QApplication::processEvents();
  pane.hide();
  doc_.transmissions().Put(2, Row("two", 2, 2));
  // A hidden pane does not refill on the notice and keeps its one row. It has to remember that it
  // is out of date and catch up once it is shown.
  doc_.NotifyPanes(0, kFullRefreshPanes);
  QApplication::processEvents();
  EXPECT_EQ(pane.table().listed(), 1u);
  pane.show();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(pane.table().listed(), 2u);
  EXPECT_EQ(pane.count_text(), "2 item(s)");
}

TEST_F(ListPaneTest, MarkupInANameShowsLiterally) {
  doc_.files().Put(5, Row("<b>x", 2, 3));
  doc_.set_selected_directory("/recv");
  ExploreFilesListPane pane(doc_);
  pane.OnInitialUpdate();
  EXPECT_EQ(Cell(pane, 0, 0), "<b>x");
  gui::test::RecordedBoxes boxes;
  // No keeps the file but still drops the log entry, so the row has to disappear.
  boxes.answers.push_back(gui::IDNO);
  Select(pane, {0});
  pane.DeleteSelected();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Delete the file <<b>x>\n(in addition to the log entry)?\n");
  WaitForDeletion(pane);
  EXPECT_EQ(pane.table().listed(), 0u);
  EXPECT_FALSE(doc_.files().Find(5));
}

// Boxes that let a reload's notice in while they are up, as a modal box's own
// event loop does, before they answer No.
class ReloadingBoxes final : public gui::MessageBoxes {
 public:
  // Installs itself for as long as it lives. The destructor takes the pointer out again, so that
  // no later box is sent to a destroyed object.
  explicit ReloadingBoxes(std::function<void()> reload) : reload_(std::move(reload)) { gui::SetMessageBoxes(this); }
  ~ReloadingBoxes() override { gui::SetMessageBoxes(nullptr); }
  int Show(QWidget*, const std::string&, const std::string&, unsigned) override {
    // The reload and its events come before the answer, so the rows move while DeleteSelected is
    // still waiting for it.
    reload_();
    QApplication::processEvents();
    return gui::IDNO;
  }

 private:
  std::function<void()> reload_;
};

// A reload while the question is up moves the rows: the row deleted is the
// one asked about, wherever it now stands.
TEST_F(ListPaneTest, ADeleteAfterAnInterleavedReloadTakesOutItsOwnRow) {
  doc_.set_selected_directory("/recv");
  for (std::uint32_t key : {10u, 20u, 30u}) doc_.files().Put(key, Row("f", 2, 1));
  ExploreFilesListPane pane(doc_);
  pane.OnInitialUpdate();
  pane.show();
  ASSERT_EQ(Listed(pane), (std::vector<std::uint32_t>{10, 20, 30}));
  // Row 1 holds key 20. The reload puts key 5 in front, after which row 1 holds key 10, so a
  // deletion by row number would take out the wrong entry.
  Select(pane, {1});
  ReloadingBoxes boxes([&] {
    doc_.files().Put(5, Row("new", 2, 1));
    pane.PostUpdated(0);
  });
  pane.DeleteSelected();
  WaitForDeletion(pane);
  EXPECT_EQ(Listed(pane), (std::vector<std::uint32_t>{5, 10, 30}));
  EXPECT_FALSE(doc_.files().Find(20));
  EXPECT_EQ(pane.model()->rowCount(), 3);
}

TEST_F(ListPaneTest, RemovingKeysKeepsTheOthersInOrder) {
  LogMap map;
  for (std::uint32_t key = 1; key <= 10; ++key) map.Put(key, Row("r", 2, key));
  LogTableModel table(LogPane::Transmissions, map);
  table.Reset({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  // The keys come unsorted: 2 and 3 are neighbours, 10 is the last row, and 42 is not listed and
  // must change nothing.
  table.RemoveKeys({10, 2, 7, 3, 42});
  std::vector<std::uint32_t> left;
  for (int i = 0; i < table.rowCount(); ++i) left.push_back(table.KeyAt(i));
  EXPECT_EQ(left, (std::vector<std::uint32_t>{1, 4, 5, 6, 8, 9}));
  EXPECT_EQ(table.listed(), 6u);
}

TEST_F(ListPaneTest, SelectionKeepsTheHighlightToTheRightEdgeWithoutFocus) {
  doc_.transmissions().Put(1, Row("one", 2, 1));
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  // Plain new is enough: the layout makes both widgets children of the window, which deletes them.
  auto* pane = new TransmissionListPane(doc_);
  auto* other = new QLineEdit;
  layout->addWidget(pane);
  layout->addWidget(other);
  window.resize(600, 300);
  pane->OnInitialUpdate();
  window.show();
  QApplication::processEvents();
  Select(*pane, {0});
  other->setFocus();
  QApplication::processEvents();
  ASSERT_FALSE(pane->hasFocus());
  const QRect row = pane->visualRect(pane->model()->index(0, 0));
  const QImage image = gui::GrabWidget(*pane->viewport());
  // The colour of the active group is expected although the line edit has the focus. The mask
  // leaves the alpha bits out of the comparison.
  const QRgb highlight = pane->palette().color(QPalette::Active, QPalette::Highlight).rgb() & RGB_MASK;
  // Measured in the last pixel column of the viewport, at half the height of the row; a highlight
  // that ended with the text would not reach it.
  EXPECT_EQ(gui::PixelAt(image, image.width() - 1, row.center().y()), highlight);
}

TEST_F(ListPaneTest, AMillionRowsComeInBatches) {
  for (std::uint32_t k = 1; k <= 1000000; ++k) doc_.files().Put(k, Row("f", 2, 1, "/d"));
  doc_.set_selected_directory("/d");
  ExploreFilesListPane pane(doc_);
  pane.resize(400, 300);
  pane.OnInitialUpdate();
  WaitIdle(pane);
  EXPECT_EQ(pane.table().listed(), 1000000u);
  // The table holds a million keys, but the view has been told of one batch only.
  EXPECT_EQ(pane.model()->rowCount(), LogTableModel::kBatch);
  pane.show();
  QApplication::processEvents();
  // Taken after showing, since a visible view may already have fetched more rows to fill itself.
  const int first = pane.model()->rowCount();
  // Reaching the end makes the view ask for more. The model must then add rows, but not hand over
  // the whole million at once.
  pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum());
  QApplication::processEvents();
  EXPECT_GT(pane.model()->rowCount(), first);
  EXPECT_LT(pane.model()->rowCount(), 1000000);
}

// List wraps the first column's texts into columns over the same selection;
// Enter there opens as it does in Details.
TEST_F(ListPaneTest, ListModeWrapsTheFirstColumn) {
  for (std::uint32_t k = 1; k <= 100; ++k) {
    std::string name = "f";
    name += std::to_string(k);
    doc_.files().Put(k, Row(name.c_str(), 2, 1, "/d"));
  }
  doc_.set_selected_directory("/d");
  ExploreFilesListPane pane(doc_);
  std::vector<std::string> opened;
  pane.SetOpener([&](const std::string& path) { opened.push_back(path); });
  // 200 pixels are too low for 100 rows, which forces the wrap.
  pane.resize(300, 200);
  pane.OnInitialUpdate();
  pane.SetViewMode(kListMode);
  pane.show();
  QApplication::processEvents();
  QListView& list = pane.list_view();
  ASSERT_TRUE(list.isVisible());
  // Rows run downwards first: the second stands below the first at the same x, and the last has
  // moved to a column further right.
  const QRect first = list.visualRect(pane.model()->index(0, 0));
  const QRect second = list.visualRect(pane.model()->index(1, 0));
  const QRect last = list.visualRect(pane.model()->index(99, 0));
  EXPECT_EQ(second.x(), first.x());
  EXPECT_GT(second.y(), first.y());
  EXPECT_GT(last.x(), first.x()) << "the rows wrap into further columns";
  EXPECT_EQ(pane.model()->index(0, 0).data().toString().toStdString(), "f1");

  // Selected through the list, not the pane. Both have to share one selection, or the pane would
  // find nothing to play. Index 4 is the fifth row, f5.
  list.selectionModel()->select(pane.model()->index(4, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_TRUE(pane.CanViewPlay()) << "the pane sees the list's selection";
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // The key goes to the list, which holds the focus in this mode when the operator works in it,
  // and must still reach the pane's opener.
  QApplication::sendEvent(&list, &enter);
  EXPECT_EQ(opened, (std::vector<std::string>{"/d/f5"}));

  pane.SetViewMode(kDetailsMode);
  EXPECT_FALSE(list.isVisible());
}

// Another thread holds the map: refill and sort return at once under the busy
// cursor, and the list takes the result once the map is free.
TEST_F(ListPaneTest, RefillAndSortLeaveTheInterfaceThreadFree) {
  struct Case {
    const char* what;
    bool sort;
    std::vector<std::uint32_t> after;
  };
  // The sorted order is status 1, then 3, then 0: the row with status 0 comes last.
  const Case cases[] = {
      {"refill", false, {1, 2, 3, 4}},
      {"sort by status", true, {2, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share doc_, so each one starts again from the same three rows.
    doc_.transmissions().Clear();
    doc_.transmissions().Put(1, Row("a", 0, 1));
    doc_.transmissions().Put(2, Row("b", 1, 2));
    doc_.transmissions().Put(3, Row("c", 3, 3));
    TransmissionListPane pane(doc_);
    pane.OnInitialUpdate();
    ASSERT_EQ(Listed(pane), (std::vector<std::uint32_t>{1, 2, 3}));
    // Added after the first fill, so row 4 can appear only through the refill.
    if (!c.sort) doc_.transmissions().Put(4, Row("d", 2, 4));

    std::promise<void> held, release;
    // True only while the lock is surely held: it is set after the lock is taken and cleared
    // before rows gives it up at the end of the thread's function. A call that had waited for the
    // map would find it false.
    std::atomic<bool> holding{false};
    std::thread holder([&] {
      auto rows = doc_.transmissions().Lock();
      holding = true;
      held.set_value();
      // If the call under test waited for the map, this thread would never be released by it. The
      // bound then frees the map, and the test fails instead of hanging.
      release.get_future().wait_for(std::chrono::minutes(2));
      holding = false;
    });
    // Without this wait the call below could reach the map before the holder has locked it.
    held.get_future().wait();
    if (c.sort)
      pane.SortColumn(1);  // "Status    "
    else
      pane.Refill();
    EXPECT_TRUE(holding) << "returned only once the map was free";
    EXPECT_TRUE(pane.busy());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_FALSE(pane.isEnabled());
    // The old rows stay listed while the work is under way; neither row 4 nor the new order may
    // show early.
    EXPECT_EQ(Listed(pane), (std::vector<std::uint32_t>{1, 2, 3}));
    release.set_value();
    holder.join();
    // With the map free the worker can finish, but its result is taken only while events are
    // handled here. The cursor and the pane's enabled state must be back once it has been.
    WaitIdle(pane);
    EXPECT_EQ(Listed(pane), c.after);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(pane.isEnabled());
  }
}

}  // namespace
