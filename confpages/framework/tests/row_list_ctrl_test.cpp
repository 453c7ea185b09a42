/*
 * Checks the row list control in a shown window, by its pixels and by its index calls. The fixture
 * fills two rows and two columns and adds a line edit that can take the focus away. The colour
 * tests set selection and focus, grab the viewport and compare a pixel with the palette. The other
 * tests insert and delete rows and then ask for text, selection and item data at the shifted
 * indexes and past the end.
 */
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "confpages/framework/row_list_ctrl.h"
#include "gui/grab.h"
#include "gui/tests/test_application.h"

namespace {

using namespace tovra;

class RowList : public ::testing::Test {
 protected:
  RowList() {
    window_.resize(320, 160);
    auto* layout = new QVBoxLayout(&window_);
    list_ = new CRowListCtrl(&window_);
    edit_ = new QLineEdit(&window_);
    layout->addWidget(list_);
    layout->addWidget(edit_);
    // The columns take 80 + 60 = 140 pixels of a window 320 wide, which leaves room to their right
    // for the colour tests.
    list_->InsertColumn(0, "Directory", gui::Justify::Left, 80);
    list_->InsertColumn(1, "Script", gui::Justify::Right, 60);
    list_->InsertItem(0, "/srv/in");
    list_->SetItemText(0, 1, "a.tvr");
    list_->InsertItem(1, "/srv/out");
    // Only a widget in an active window gets the focus, so the window is shown and activated, and
    // the events handled, before a test calls setFocus.
    window_.show();
    window_.activateWindow();
    QApplication::processEvents();
  }

  // The colour of row 0 just inside the list's right edge (the outermost
  // pixel may carry the focus frame), checked to run there from the columns' end.
  QRgb RightEdgeOfFirstRow() {
    // Lets a repaint that the last selection or focus change queued happen before the grab.
    QApplication::processEvents();
    const QImage image = gui::GrabWidget(*list_->viewport());
    const int y = list_->visualRect(list_->model()->index(0, 0)).center().y();
    const QRgb colour = gui::PixelAt(image, image.width() - 2, y);
    EXPECT_GE(gui::ColourRunEnd(image, 80 + 60, y, colour), image.width() - 2);
    return colour;
  }

  // The mask drops the alpha byte, leaving plain RGB to compare with the pixel. The Active group
  // also fits the test without list focus, since the focus only moves within the window.
  QRgb Colour(QPalette::ColorRole role) const { return list_->palette().color(QPalette::Active, role).rgb() & RGB_MASK; }

  // Declared before window_, as a QWidget needs a living application both when it is built and
  // when it is destroyed.
  gui::test::WithApplication app_;
  QWidget window_;
  CRowListCtrl* list_ = nullptr;
  QLineEdit* edit_ = nullptr;
};

TEST_F(RowList, FocusedSelectionIsHighlightedToTheRightEdge) {
  list_->SetSelectedItem(0);
  list_->setFocus();
  ASSERT_TRUE(list_->hasFocus());
  ASSERT_LT(80 + 60, list_->viewport()->width());
  EXPECT_EQ(RightEdgeOfFirstRow(), Colour(QPalette::Highlight));
}

TEST_F(RowList, SelectionWithoutFocusIsInButtonFace) {
  list_->SetSelectedItem(0);
  edit_->setFocus();
  ASSERT_FALSE(list_->hasFocus());
  EXPECT_EQ(RightEdgeOfFirstRow(), Colour(QPalette::Button));
  // Index -1 clears the selection, and the row returns to the plain background.
  list_->SetSelectedItem(-1);
  EXPECT_EQ(RightEdgeOfFirstRow(), Colour(QPalette::Base));
}

TEST_F(RowList, RowsAndCellsByIndex) {
  // The insertion at 1 pushes "/srv/out" from row 1 to row 2, where it is read and selected below.
  // Deleting row 0 then moves the selection from 2 to 1.
  EXPECT_EQ(list_->InsertItem(1, "/srv/mid"), 1);
  EXPECT_EQ(list_->GetItemCount(), 3);
  EXPECT_EQ(list_->GetItemText(2, 0), "/srv/out");
  EXPECT_TRUE(list_->SetItemText(1, 1, "m.tvr"));
  // There are only columns 0 and 1, so column 5 is refused; likewise row 9 reads as empty text.
  EXPECT_FALSE(list_->SetItemText(1, 5, "nowhere"));
  EXPECT_EQ(list_->GetItemText(1, 1), "m.tvr");
  EXPECT_EQ(list_->GetItemText(9, 0), "");
  list_->SetSelectedItem(2);
  EXPECT_EQ(list_->GetSelectedItem(), 2);
  EXPECT_TRUE(list_->DeleteItem(0));
  EXPECT_EQ(list_->GetSelectedItem(), 1);
  list_->DeleteAllItems();
  EXPECT_EQ(list_->GetItemCount(), 0);
  EXPECT_EQ(list_->GetSelectedItem(), -1);
}

TEST_F(RowList, ItemDataMovesWithItsRow) {
  ASSERT_TRUE(list_->SetItemData(1, 0xfeed));
  // The new first row moves the marked row from 1 to 2 and starts with data 0 itself.
  list_->InsertItem(0, "/srv/first");
  std::uintptr_t data = 0;
  ASSERT_TRUE(list_->GetItemData(2, &data));
  EXPECT_EQ(data, 0xfeedu);
  ASSERT_TRUE(list_->GetItemData(0, &data));
  EXPECT_EQ(data, 0u);
  // With three rows, index 3 is just past the end: both calls refuse it and the 7 stays.
  data = 7;
  EXPECT_FALSE(list_->GetItemData(3, &data));
  EXPECT_FALSE(list_->SetItemData(3, 1));
  EXPECT_EQ(data, 7u);
  EXPECT_EQ(list_->GetColumnJustify(1), gui::Justify::Right);
  // A column that does not exist counts as left-justified.
  EXPECT_EQ(list_->GetColumnJustify(2), gui::Justify::Left);
}

}  // namespace
