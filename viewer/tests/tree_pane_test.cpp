// The tree panes and the selective list offscreen over a seeded document (no
// database is opened).
#include <algorithm>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/message_box_type.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"
#include "test_support/station_test.h"
#include "viewer/ui/list_pane.h"
#include "viewer/ui/selective_pane.h"
#include "viewer/ui/tree_pane.h"

namespace {

using namespace tovra;
using namespace tovra::viewer;

LogEntry File(const char* directory, const char* name) {
  LogEntry e;
  e.directory = directory;
  e.file_name = name;
  e.status = 2;
  return e;
}

SelectiveItem Item(const char* guid, const char* group, const char* name, std::int32_t state = kSelectiveReceive) {
  SelectiveItem item;
  item.guid = guid;
  item.group = group;
  item.name = name;
  item.state = state;
  return item;
}

// Seeds a document and shows real panes over it. The members' order matters: app_ is built before
// doc_ and destroyed after it, and the windows in the tests go before both, so no pane outlives
// its document.
class TreePaneTest : public test::StationTest {
 protected:
  gui::test::WithApplication app_;
  CVeskalDoc doc_;

  static void Settle() {
    // One pass can leave behind events that were posted while it ran, so several passes are made
    // before a test looks at the panes.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // Reads the first column through the model, so the result is what the list shows, in its row
  // order, rather than what the document holds.
  static std::vector<std::string> Names(CListPane& pane) {
    std::vector<std::string> names;
    for (int r = 0; r < pane.model()->rowCount(); ++r)
      names.push_back(pane.model()->index(r, 0).data().toString().toStdString());
    return names;
  }
  static std::vector<std::string> Names(CSelectiveRecpRightPane& pane) {
    std::vector<std::string> names;
    for (int r = 0; r < pane.model()->rowCount(); ++r)
      names.push_back(pane.model()->index(r, 0).data().toString().toStdString());
    return names;
  }
  static void Choose(CTreePane& tree, const PathNode* node) {
    // A failed ASSERT returns from this helper only; the calling test goes on with the old choice.
    ASSERT_NE(node, nullptr);
    QTreeWidgetItem* item = tree.ItemOf(node);
    ASSERT_NE(item, nullptr);
    // Goes through the widget's current item, so the pane reacts as it does to a user's choice;
    // Settle then lets the lists follow.
    tree.setCurrentItem(item);
    Settle();
  }
  // The folder tree beside the files list in window, as the frame shows them.
  void ShowTreeAndFiles(QWidget& window, CTreePane*& tree, ExploreFilesListPane*& files) {
    // The layout belongs to the window, and adding the panes to it makes them the window's
    // children. The window deletes them, so the pointers handed back are good only while it lives.
    auto* layout = new QHBoxLayout(&window);
    tree = new CTreePane(doc_);
    files = new ExploreFilesListPane(doc_);
    layout->addWidget(tree);
    layout->addWidget(files);
    tree->OnInitialUpdate();
    files->OnInitialUpdate();
    window.show();
    Settle();
  }
  // Gives the last part of the path only, or an empty string with nothing chosen. "B" would fit
  // both "/recv/In/B" and "/recv/in/B", so the first test also compares the document's selected
  // directory.
  static std::string Chosen(CTreePane& tree) {
    const QList<QTreeWidgetItem*> items = tree.selectedItems();
    return items.isEmpty() ? std::string() : items.front()->text(0).toStdString();
  }
};

TEST_F(TreePaneTest, ChoosingAFolderListsExactlyItsFilesAndARebuildKeepsIt) {
  doc_.files().Put(1, File("/recv/In/A", "a1"));
  doc_.files().Put(2, File("/recv/In/B", "b1"));
  doc_.files().Put(3, File("/recv/In/B/Sub", "s1"));
  doc_.files().Put(4, File("/recv/in/B", "lower"));
  // a1 is the newest reception.
  for (std::uint32_t key = 1; key <= 4; ++key) {
    // A copy, so the new time reaches the map only through the Put under the same key. Key 1 gets
    // 1700000900 and the others 1700000002 to 1700000004, so the newest file is not the one with
    // the highest key.
    LogEntry e = *doc_.files().Find(key);
    e.rx_stop = key == 1 ? 1700000900 : 1700000000 + key;
    doc_.files().Put(key, e);
  }
  QWidget window;
  CTreePane* tree = nullptr;
  ExploreFilesListPane* files = nullptr;
  ShowTreeAndFiles(window, tree, files);
  EXPECT_EQ(Chosen(*tree), "A") << "with nothing kept the tree opens at the newest file's folder";
  EXPECT_EQ(doc_.selected_directory(), "/recv/In/A");
  EXPECT_EQ(Names(*files), std::vector<std::string>{"a1"});

  Choose(*tree, FindDirectory(tree->top(), "/recv/In/B"));
  EXPECT_EQ(doc_.selected_directory(), "/recv/In/B");
  // Neither "s1" from the subfolder nor "lower" from the folder that differs only in case may show
  // up here.
  EXPECT_EQ(Names(*files), std::vector<std::string>{"b1"});

  doc_.files().Put(5, File("/recv/New", "n1"));
  // Putting a row into the map does not touch the panes; this call does. Key 5 names the one
  // changed row, while 0 further down asks for a full refresh.
  doc_.NotifyPanes(5, PANE_TREE);
  Settle();
  EXPECT_NE(FindDirectory(tree->top(), "/recv/New"), nullptr) << "one row's folder joins the tree";
  EXPECT_EQ(Chosen(*tree), "B");

  doc_.NotifyPanes(0, PANE_TREE);
  Settle();
  EXPECT_EQ(Chosen(*tree), "B");
  // The refresh must restore the kept choice and not fall back to the newest file's folder, which
  // is still "/recv/In/A".
  EXPECT_EQ(doc_.selected_directory(), "/recv/In/B");
  EXPECT_EQ(Names(*files), std::vector<std::string>{"b1"});
}

// A full refresh after a poll that only added rows keeps every item there is
// and adds the new folders; the files list reads its folder again. A reload
// that lost a folder makes the tree anew without it.
TEST_F(TreePaneTest, ARefreshAddsOnlyTheNewFoldersAndARemovedFolderRebuilds) {
  doc_.files().Put(1, File("/recv/In/A", "a1"));
  doc_.files().Put(2, File("/recv/In/B", "b1"));
  QWidget window;
  CTreePane* tree = nullptr;
  ExploreFilesListPane* files = nullptr;
  ShowTreeAndFiles(window, tree, files);
  Choose(*tree, FindDirectory(tree->top(), "/recv/In/B"));
  // Kept only to compare addresses later: the same pointer after a refresh means the item was left
  // in place and not made again.
  QTreeWidgetItem* a = tree->ItemOf(FindDirectory(tree->top(), "/recv/In/A"));
  QTreeWidgetItem* b = tree->ItemOf(FindDirectory(tree->top(), "/recv/In/B"));
  ASSERT_TRUE(a && b);

  // Odd keys go to the chosen folder and even ones to a new folder. From 3 to 299 there are 149
  // odd keys, which with "b1" makes the 150 names expected below.
  for (std::uint32_t key = 3; key < 300; ++key) doc_.files().Put(key, File(key % 2 ? "/recv/In/B" : "/recv/Late", "n"));
  doc_.NotifyPanes(0, PANE_TREE);
  Settle();
  EXPECT_EQ(tree->ItemOf(FindDirectory(tree->top(), "/recv/In/A")), a) << "an item there was is made again";
  EXPECT_EQ(tree->ItemOf(FindDirectory(tree->top(), "/recv/In/B")), b);
  ASSERT_NE(FindDirectory(tree->top(), "/recv/Late"), nullptr);
  EXPECT_NE(tree->ItemOf(FindDirectory(tree->top(), "/recv/Late")), nullptr);
  EXPECT_EQ(Chosen(*tree), "B");
  EXPECT_EQ(Names(*files).size(), 1u + 149u) << "the files list did not read its folder again";

  // This was the only file in "/recv/In/A". The rebuild that follows replaces the items, so a and
  // b must not be used after it; the checks look the nodes up again.
  doc_.files().Remove(1);
  doc_.NotifyPanes(0, PANE_TREE);
  Settle();
  EXPECT_EQ(FindDirectory(tree->top(), "/recv/In/A"), nullptr) << "a folder without files stays";
  EXPECT_EQ(Chosen(*tree), "B");
}

// Adds the group tree and its item list over three seeded items: two in one group spelled in two
// ways, and a received one in the root. window_ owns both panes and, as a member of the derived
// class, is destroyed before the document in the base.
class SelectiveTest : public TreePaneTest {
 protected:
  void SetUp() override {
    TreePaneTest::SetUp();
    doc_.selective().Put("1", Item("1", "\\Weather\\Today", "sun"));
    doc_.selective().Put("2", Item("2", "\\weather\\today", "rain", kSelectiveIgnore));
    doc_.selective().Put("3", Item("3", "\\", "loose", kSelectiveReceived));
    auto* layout = new QHBoxLayout(&window_);
    tree_ = new CSelectiveRecpTreePane(doc_);
    list_ = new CSelectiveRecpRightPane(doc_);
    // The tree has to know its list before either is updated, since choosing a group is what fills
    // the list.
    tree_->SetList(list_);
    layout->addWidget(tree_);
    layout->addWidget(list_);
    window_.resize(600, 300);
    tree_->OnInitialUpdate();
    list_->OnInitialUpdate();
    window_.show();
    Settle();
  }
  // Relies on the root being there even without items. A reload may replace the nodes, so the
  // tests call this anew for each choice instead of keeping the pointer.
  const PathNode* Root() { return tree_->top().children().front().get(); }
  // A left click at x pixels into the first column of row.
  void Click(int row, int x) {
    const QRect rect = list_->visualRect(list_->model()->index(row, 0));
    // x counts from the left edge of the mark, not of the column, so 4 falls on the mark and 40 on
    // the text behind it. The height is the row's middle.
    const QPoint at(list_->MarkLeft() + x, rect.center().y());
    QMouseEvent press(QEvent::MouseButtonPress, at, list_->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list_->viewport(), &press);
    // The held buttons differ from the press: once the left button is up none is down, so the
    // release carries NoButton there.
    QMouseEvent release(QEvent::MouseButtonRelease, at, list_->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list_->viewport(), &release);
  }
  // A missing value would also read as 0, which is the image of a received item, so the tests
  // compare marks of items that are set to receive or ignore.
  int MarkOf(int row) { return list_->model()->index(row, 0).data(SelectiveTableModel::kMarkRole).toInt(); }

  QWidget window_;
  CSelectiveRecpTreePane* tree_;
  CSelectiveRecpRightPane* list_;
};

TEST_F(SelectiveTest, GroupsAreChosenAndChosenAgainAfterAReload) {
  EXPECT_TRUE(tree_->selectedItems().isEmpty()) << "nothing at start";
  EXPECT_TRUE(Names(*list_).empty());

  Choose(*tree_, Root());
  EXPECT_EQ(list_->selected_group(), "\\");
  EXPECT_EQ(Names(*list_), std::vector<std::string>{"loose"});

  Choose(*tree_, FindGroup(tree_->top(), "\\Weather\\Today"));
  EXPECT_EQ(list_->selected_group(), "\\Weather\\Today");
  // Both spellings of the group land in one list. The marks that follow differ because "sun" is to
  // be received (2) and "rain" ignored (1).
  EXPECT_EQ(Names(*list_), (std::vector<std::string>{"sun", "rain"}));
  EXPECT_EQ(MarkOf(0), 2);
  EXPECT_EQ(MarkOf(1), 1);

  doc_.NotifySelectivePanes(0, kFullRefreshPanes);
  Settle();
  // The text alone is enough here, as "Today" occurs once in this tree.
  EXPECT_EQ(Chosen(*tree_), "Today");
  EXPECT_EQ(Names(*list_), (std::vector<std::string>{"sun", "rain"}));

  // The root is not chosen again; the list still shows its items.
  Choose(*tree_, Root());
  doc_.NotifySelectivePanes(0, kFullRefreshPanes);
  Settle();
  EXPECT_TRUE(tree_->selectedItems().isEmpty());
  EXPECT_EQ(Names(*list_), std::vector<std::string>{"loose"});
}

TEST_F(SelectiveTest, OnlyAClickOnTheMarkTogglesIt) {
  Choose(*tree_, FindGroup(tree_->top(), "\\Weather\\Today"));
  ASSERT_EQ(Names(*list_), (std::vector<std::string>{"sun", "rain"}));
  struct Step {
    int row;
    int x;
    std::int32_t state;  // of "sun" afterwards
  };
  // The first two clicks hit the mark and switch "sun" to ignore and back. The third lands on the
  // text and must leave the state as it is.
  const Step steps[] = {{0, 4, kSelectiveIgnore}, {0, 4, kSelectiveReceive}, {0, 40, kSelectiveReceive}};
  for (const Step& s : steps) {
    Click(s.row, s.x);
    EXPECT_EQ(doc_.selective().Find("1")->state, s.state) << s.x;
    EXPECT_EQ(MarkOf(0), MarkImage(s.state));
  }
  EXPECT_TRUE(list_->selectionModel()->isRowSelected(0, {})) << "the text click selects";

  Choose(*tree_, Root());
  // In the root's list, row 0 is "loose", the received item, so even a click right on its mark
  // changes nothing.
  Click(0, 4);
  EXPECT_EQ(doc_.selective().Find("3")->state, kSelectiveReceived) << "a received item stays";
}

TEST_F(SelectiveTest, ReceiveIgnoreInvertAndDelete) {
  Choose(*tree_, FindGroup(tree_->top(), "\\Weather\\Today"));
  list_->SelectAll();
  // Sets the state rather than toggling it: "rain" was ignored already and stays so, where a click
  // on its mark would have turned it to receive.
  list_->Ignore();
  EXPECT_EQ(doc_.selective().Find("1")->state, kSelectiveIgnore);
  EXPECT_EQ(doc_.selective().Find("2")->state, kSelectiveIgnore);
  // Drops the selection of all rows and leaves just row 0, so that the inversion has one row to
  // lose and one to gain.
  list_->selectionModel()->select(list_->model()->index(0, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list_->InvertSelection();
  EXPECT_FALSE(list_->selectionModel()->isRowSelected(0, {}));
  EXPECT_TRUE(list_->selectionModel()->isRowSelected(1, {}));
  // Only row 1 is selected now, so "rain" changes and "sun" keeps the ignore state set above.
  list_->Receive();
  EXPECT_EQ(doc_.selective().Find("2")->state, kSelectiveReceive);
  EXPECT_EQ(doc_.selective().Find("1")->state, kSelectiveIgnore);

  gui::test::RecordedBoxes boxes;
  // Used up in order: the first delete is cancelled, the second confirmed. No row is selected
  // again in between, so the selection must survive a cancel.
  boxes.answers = {gui::IDCANCEL, gui::IDOK};
  list_->DeleteSelected();
  EXPECT_EQ(Names(*list_), (std::vector<std::string>{"sun", "rain"}));
  list_->DeleteSelected();
  EXPECT_EQ(Names(*list_), std::vector<std::string>{"sun"});
  EXPECT_FALSE(doc_.selective().Find("2"));
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[1].text, "Delete the selected item(s)?");
}

TEST_F(SelectiveTest, ADeleteTakesOutItsOwnItemWhenTheListWasReadAgainUnderTheQuestion) {
  Choose(*tree_, FindGroup(tree_->top(), "\\Weather\\Today"));
  ASSERT_EQ(Names(*list_), (std::vector<std::string>{"sun", "rain"}));
  // Row 1 is "rain", item "2", at the moment the question is asked.
  list_->selectionModel()->select(list_->model()->index(1, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  gui::test::RecordedBoxes boxes;
  boxes.answers = {gui::IDOK};
  // While the question is open, an item arrives ahead of the chosen one and
  // the list is read again: "rain" is no longer where it was chosen.
  boxes.while_shown = [&] {
    // "fog" pushes "rain" from row 1 to row 2 and "sun" into row 1. A delete that went by the old
    // row number would take out the wrong name.
    doc_.selective().Put("0", Item("0", "\\Weather\\Today", "fog"));
    doc_.NotifySelectivePanes(0, kFullRefreshPanes);
    Settle();
  };
  list_->DeleteSelected();
  EXPECT_FALSE(doc_.selective().Find("2"));
  std::vector<std::string> names = Names(*list_);
  // Sorted so that the check is about which items are left and not about their order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fog", "sun"}));
}

TEST_F(SelectiveTest, ColumnsWithoutSettingsAreTheirTitlesPlusAMargin) {
  const int header_margin = list_->header()->style()->pixelMetric(QStyle::PM_HeaderMargin);
  // The blanks at the end of the titles are part of the measured text and widen the columns, so
  // they must match the pane's own titles exactly.
  for (const auto& [section, title] : {std::pair{0, "Name     "}, std::pair{1, "Comment    "}, std::pair{2, "Size   "},
                                       std::pair{3, "Destination "}}) {
    // Two lower limits hold for a column: the title in the list's font plus the fixed margin, and
    // the title in the header's font plus the style's margin on both sides. The fonts may differ,
    // so one does not imply the other.
    const int extent = list_->fontMetrics().horizontalAdvance(title);
    EXPECT_GE(list_->header()->sectionSize(section), extent + kSelectiveTitleMargin) << title;
    EXPECT_GE(list_->header()->sectionSize(section),
              list_->header()->fontMetrics().horizontalAdvance(title) + 2 * header_margin) << title << " is cut";
  }
  // The role's value may combine horizontal and vertical flags, so only the right-align bit is
  // compared.
  EXPECT_EQ(list_->model()->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
            Qt::AlignRight) << "Size is right-aligned";
}

}  // namespace
