/*
 * Exercises the editable list inside a real dialog by sending keys, clicks, wheel turns and
 * scrolling. The path under test runs from the list to an editor over the value cell and back:
 * ending the editor stores its text and emits Changed, unless Escape or a failed number check
 * keeps the old text. The dialog has a default OK button and records each result it ends with, so
 * a key that slips past the list or the editor shows up. The input helpers settle the event queue
 * before they return, because part of this happens in queued events.
 */
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "channels/ui/edit_list_ctrl.h"
#include "channels/ui/in_place_edit.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"

namespace {

using namespace tovra;

// Both are row indexes and match the order in which the fixture adds its rows.
constexpr int kBaud = 0;    // a number row
constexpr int kDevice = 1;  // a text row

// A dialog with an OK default button, the list and another field.
class EditList : public ::testing::Test {
 public:  // the case tables reach in
  EditList() {
    dialog_.resize(400, 220);
    auto* layout = new QVBoxLayout(&dialog_);
    list_ = new CEditListCtrl(&dialog_);
    other_ = new QLineEdit(&dialog_);
    auto* ok = new QPushButton("OK", &dialog_);
    // A Return left unhandled by the list or its editor would press this button and end the
    // dialog, which finished_ would record.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog_, &QDialog::accept);
    QObject::connect(&dialog_, &QDialog::finished, [this](int result) { finished_.push_back(result); });
    layout->addWidget(list_);
    layout->addWidget(other_);
    layout->addWidget(ok);
    list_->InsertColumn(0, "Parameter", gui::Justify::Left, 80);
    list_->InsertColumn(1, "Value", gui::Justify::Left, 120);
    AddRow("Baud", "9600", CEditListCtrl::kNumberRow);
    AddRow("Device", "/dev/ttyS0", CEditListCtrl::kTextRow);
    // Makes 22 rows, more than the 220-pixel dialog can show, so that the wheel and the scroll bar
    // have somewhere to go.
    for (int i = 0; i < 20; ++i) AddRow(QStringLiteral("P%1").arg(i).toStdString(), "v", CEditListCtrl::kTextRow);
    list_->SetCheckNumbers(true);
    list_->SetEditLabels(true);
    dialog_.show();
    dialog_.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog_));
    list_->setFocus();
    Settle();
  }

  void AddRow(const std::string& name, const std::string& value, std::uintptr_t kind) {
    const int row = list_->InsertItem(list_->GetItemCount(), name);
    list_->SetItemText(row, 1, value);
    // The kind stored with the row decides whether its text is checked as a number.
    list_->SetItemData(row, kind);
  }

  // Queued calls run and ended editors are gone.
  static void Settle() {
    QApplication::processEvents();
    // processEvents alone leaves deferred deletions pending, so they are sent by hand; the last
    // pass runs whatever the deletions queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }

  QPoint Cell(int row, int column) const { return list_->visualRect(list_->model()->index(row, column)).center(); }

  void Click(int row, int column) {
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, Cell(row, column));
    Settle();
  }

  // A key as the user types it: to the widget with the focus.
  static void Key(Qt::Key key) {
    QTest::keyClick(QApplication::focusWidget(), key);
    Settle();
  }
  static void Type(const QString& text) {
    QTest::keyClicks(QApplication::focusWidget(), text);
    Settle();
  }

  // The open editor's cell, or (-1, -1).
  std::pair<int, int> EditorCell() const {
    const CInPlaceEdit* editor = list_->editor();
    if (!editor || !editor->isVisible()) return {-1, -1};
    return {editor->item(), editor->column()};
  }

  // Opens the editor on a row's value by the keyboard and replaces its text.
  void EditValue(int row, const QString& text) {
    list_->SetSelectedItem(row);
    list_->setFocus();
    Key(Qt::Key_Return);
    // A failed ASSERT here ends only this helper; the calling test goes on.
    ASSERT_EQ(EditorCell(), std::make_pair(row, 1));
    Key(Qt::Key_Backspace);  // the whole text is selected
    Type(text);
  }

  gui::test::WithApplication app_;
  QDialog dialog_;
  CEditListCtrl* list_ = nullptr;
  QLineEdit* other_ = nullptr;
  std::vector<int> finished_;  // results the dialog ended with
};

TEST_F(EditList, OnlyASecondClickOnAValueCellOpensTheEditor) {
  struct Case {
    const char* what;
    int selected;  // before the click; -1 none
    bool edit_labels;
    int row;
    int column;
    std::pair<int, int> editor;
  };
  const Case cases[] = {
      {"first click on a value selects", -1, true, kDevice, 1, {-1, -1}},
      {"click on another row's value selects", kBaud, true, kDevice, 1, {-1, -1}},
      {"second click on the value edits", kDevice, true, kDevice, 1, {kDevice, 1}},
      {"second click on the name never edits", kDevice, true, kDevice, 0, {-1, -1}},
      {"no label editing", kDevice, false, kDevice, 1, {-1, -1}},
  };
  for (const Case& c : cases) {
    // Taking the focus back ends an editor that an earlier case left open.
    list_->setFocus();
    Settle();
    list_->SetEditLabels(c.edit_labels);
    // A click edits only when its row was selected already, so the selection is set before each
    // click.
    list_->SetSelectedItem(c.selected);
    Click(c.row, c.column);
    EXPECT_EQ(EditorCell(), c.editor) << c.what;
    EXPECT_EQ(list_->GetSelectedItem(), c.row) << c.what;
    if (c.editor.first >= 0) {
      const CInPlaceEdit* editor = list_->editor();
      EXPECT_EQ(editor->text(), "/dev/ttyS0") << c.what;
      EXPECT_EQ(editor->selectedText(), "/dev/ttyS0") << c.what;
      EXPECT_TRUE(editor->hasFocus()) << c.what;
    }
  }
}

TEST_F(EditList, ADoubleClickEditsTheRowsValue) {
  QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, Cell(kDevice, 0));
  Settle();
  EXPECT_EQ(EditorCell(), std::make_pair(kDevice, 1));
  EXPECT_EQ(list_->GetSelectedItem(), kDevice);
}

TEST_F(EditList, EnterOnTheListEditsTheSelectedRowAndNeverEndsTheDialog) {
  list_->SetSelectedItem(-1);
  Key(Qt::Key_Return);
  EXPECT_EQ(EditorCell(), std::make_pair(-1, -1));
  list_->SetSelectedItem(kBaud);
  // Return and Enter are separate key codes, the second from the keypad, and both have to open the
  // editor.
  Key(Qt::Key_Enter);
  EXPECT_EQ(EditorCell(), std::make_pair(kBaud, 1));
  EXPECT_TRUE(finished_.empty());
  EXPECT_TRUE(dialog_.isVisible());
}

TEST_F(EditList, EscapeKeepsTheOldTextAndNeverEndsTheDialog) {
  QSignalSpy changed(list_, &CEditListCtrl::Changed);
  EditValue(kDevice, "/dev/ttyUSB1");
  Key(Qt::Key_Escape);
  EXPECT_EQ(EditorCell(), std::make_pair(-1, -1));
  EXPECT_EQ(list_->GetItemText(kDevice, 1), "/dev/ttyS0");
  EXPECT_TRUE(list_->hasFocus());
  EXPECT_EQ(changed.count(), 0);
  // QDialog rejects on Escape by default, so an empty list shows that the key stopped at the
  // editor.
  EXPECT_TRUE(finished_.empty());
}

TEST_F(EditList, TheEditedTextIsStoredWhenTheEditorEnds) {
  struct Case {
    const char* what;
    void (*end)(EditList&);
  };
  const Case cases[] = {
      {"Enter", [](EditList&) { Key(Qt::Key_Return); }},
      {"focus elsewhere", [](EditList& t) { t.other_->setFocus(); }},
      {"mouse wheel",
       [](EditList& t) {
         const QPoint at = t.Cell(5, 0);
         // A vertical angle of -120 is one notch of the wheel, scrolling down.
         QWheelEvent wheel(at, t.list_->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(t.list_->viewport(), &wheel);
       }},
      {"scroll bar", [](EditList& t) { t.list_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }},
      {"click on another row", [](EditList& t) { t.Click(3, 0); }},
  };
  for (const Case& c : cases) {
    list_->SetItemText(kDevice, 1, "/dev/ttyS0");
    // The wheel and scroll bar cases leave the list scrolled.
    list_->verticalScrollBar()->setValue(0);
    QSignalSpy changed(list_, &CEditListCtrl::Changed);
    EditValue(kDevice, "/dev/ttyUSB1");
    c.end(*this);
    Settle();
    EXPECT_EQ(EditorCell(), std::make_pair(-1, -1)) << c.what;
    EXPECT_EQ(list_->GetItemText(kDevice, 1), "/dev/ttyUSB1") << c.what;
    // One ending can reach the editor twice, say by a key and then by the loss of focus; it still
    // has to report once.
    ASSERT_EQ(changed.count(), 1) << c.what;
    // Carries the row, then 0, although the edited column is 1.
    EXPECT_EQ(changed[0], (QList<QVariant>{kDevice, 0})) << c.what;
    EXPECT_TRUE(finished_.empty()) << c.what;
  }
}

// The check looks at form, not size: 4294967296 is 2^32 and passes. Hexadecimal and leading spaces
// are fine, while an empty text, a trailing letter or a trailing space is refused. Accepted text
// is kept as typed, spaces included.
TEST_F(EditList, ANumberRowTakesOnlyAnUnsignedNumber) {
  struct Case {
    QString typed;
    bool accepted;
  };
  const Case cases[] = {
      {"0x1F", true}, {"  017", true}, {"4294967296", true}, {"", false}, {"5a", false}, {"5 ", false},
  };
  for (const Case& c : cases) {
    gui::test::RecordedBoxes boxes;
    list_->SetItemText(kBaud, 1, "9600");
    QSignalSpy changed(list_, &CEditListCtrl::Changed);
    EditValue(kBaud, c.typed);
    Key(Qt::Key_Return);
    if (c.accepted) {
      EXPECT_TRUE(boxes.shown.empty()) << c.typed.toStdString();
      EXPECT_EQ(list_->GetItemText(kBaud, 1), c.typed.toStdString());
      ASSERT_EQ(changed.count(), 1);
      EXPECT_EQ(changed[0], (QList<QVariant>{0, 0}));
      EXPECT_EQ(EditorCell(), std::make_pair(-1, -1));
      continue;
    }
    ASSERT_EQ(boxes.shown.size(), 1u) << c.typed.toStdString();
    EXPECT_EQ(boxes.shown[0].text, "The value must be an unsigned integer.");
    EXPECT_EQ(boxes.shown[0].type, gui::MB_OK | gui::MB_ICONWARNING);
    EXPECT_EQ(list_->GetItemText(kBaud, 1), "9600");
    EXPECT_EQ(changed.count(), 0);
    // Open again on the same cell, with the text the cell kept.
    EXPECT_EQ(EditorCell(), std::make_pair(kBaud, 1)) << c.typed.toStdString();
    EXPECT_EQ(list_->editor()->text(), "9600");
    // Closes the reopened editor so the next case begins from the list.
    Key(Qt::Key_Escape);
  }
}

TEST_F(EditList, WithoutNumberChecksANumberRowTakesAnyText) {
  // The row is still marked as a number row; this list-wide switch alone lifts the check.
  list_->SetCheckNumbers(false);
  gui::test::RecordedBoxes boxes;
  EditValue(kBaud, "fast");
  Key(Qt::Key_Return);
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(list_->GetItemText(kBaud, 1), "fast");
}

TEST_F(EditList, AValueColumnScrolledOutOfViewReturnsBeforeTheEditorOpens) {
  // The name column alone is wider than the list.
  list_->header()->resizeSection(0, 500);
  list_->header()->resizeSection(1, 400);
  Settle();
  QScrollBar* bar = list_->horizontalScrollBar();
  // The columns take 500 + 400 = 900 pixels and the view is under 400 wide, so the bar runs past
  // 500. At its maximum the value column starts left of the view; at 0 it starts at 500, right of
  // it.
  ASSERT_GT(bar->maximum(), 500);
  for (const int start : {0, bar->maximum()}) {  // out at the right, out at the left
    bar->setValue(start);
    Settle();
    list_->SetSelectedItem(kDevice);
    list_->setFocus();
    Key(Qt::Key_Return);
    ASSERT_EQ(EditorCell(), std::make_pair(kDevice, 1)) << start;
    EXPECT_EQ(list_->header()->sectionViewportPosition(1), 0) << start;
    EXPECT_EQ(list_->editor()->x(), 4) << start;
    Key(Qt::Key_Escape);
  }
}

TEST_F(EditList, TheEditorWidensWithItsTextWithinTheList) {
  EditValue(kDevice, "");
  CInPlaceEdit* editor = list_->editor();
  const int first = editor->width();
  const QFontMetrics metrics(list_->font());
  const int room = list_->viewport()->width() - editor->x();
  const QString wider(12, 'W');
  // Twelve W's must outgrow the first width yet fit the room, or the width checks below could not
  // tell growth from the limit.
  ASSERT_GT(metrics.horizontalAdvance(wider) + 5, first);
  ASSERT_LT(metrics.horizontalAdvance(wider) + 5, room);
  Type(wider);
  EXPECT_EQ(editor->width(), metrics.horizontalAdvance(wider) + 5);
  // With 52 W's in all, the width stops at the viewport's right edge.
  Type(QString(40, 'W'));
  EXPECT_EQ(editor->width(), room);
}

TEST_F(EditList, HitTestCountsAColumnsRightEdgeToIt) {
  const int y = Cell(kDevice, 0).y();
  struct Case {
    int x;
    int row;
    int column;
  };
  // The columns are 80 and 120 wide. x = 80 still counts as column 0 and 81 as column 1, but 200,
  // the end of the last column, already misses. A miss sets the column to 0.
  const Case cases[] = {{0, kDevice, 0}, {80, kDevice, 0}, {81, kDevice, 1}, {199, kDevice, 1}, {200, -1, 0}};
  for (const Case& c : cases) {
    // Starts at -1 so that each answer, a miss included, has to be written by the call.
    int column = -1;
    EXPECT_EQ(list_->HitTestEx(QPoint(c.x, y), &column), c.row) << c.x;
    EXPECT_EQ(column, c.column) << c.x;
  }
  int column = -1;
  EXPECT_EQ(list_->HitTestEx(QPoint(10, list_->viewport()->height() + 5), &column), -1);
}

}  // namespace
