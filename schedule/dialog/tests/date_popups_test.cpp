/*
 * Drives a date edit and its two popups, the calendar and the month list, with simulated mouse and
 * key input and checks what the user would see. A click on the edit's button opens the calendar, a
 * press on the calendar's title opens the month list above it, and a pick travels back down to the
 * edit. The edit stays disabled while its calendar is up, and the calendar while its month list is
 * up. A picked day arrives as a posted event, so events must be processed before the edit is
 * checked.
 */
#include <QApplication>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

#include "gui/grab.h"
#include "gui/tests/test_application.h"
#include "schedule/dialog/calendar_popup.h"
#include "schedule/dialog/date_edit.h"
#include "schedule/dialog/month_list_popup.h"

namespace {

using namespace tovra;

// The 1st of January 2001 is a Monday, so the grid begins with Sunday, 31 December 2000, in cell
// 0. In this month a cell's number is therefore the day's number, and the 31st is cell 31.
const OleDateTime kStored(2001, 1, 31, 0, 0, 0);

// A window with a date edit on 31 January 2001. Grabs stay in the build
// folder's date-popup-grabs/ for a look.
class DatePopups : public ::testing::Test {
 protected:
  // The wait for activation matters: the focus checks below mean nothing until the window is the
  // active one.
  DatePopups() {
    window_.setGeometry(40, 40, 300, 200);
    edit_ = new DateEdit(&window_);
    edit_->setGeometry(20, 20, 100, 20);
    edit_->SetDate(kStored);
    window_.show();
    window_.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
  }
  // Popups can be stacked, so the loop closes the top one until none is left. The events are then
  // run while the edit still exists to receive them.
  ~DatePopups() override {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QApplication::processEvents();
  }

  CalendarPopup* OpenCalendar() {
    QTest::mouseClick(edit_->button(), Qt::LeftButton);
    QApplication::processEvents();  // the click reaches the edit queued
    return dynamic_cast<CalendarPopup*>(QApplication::activePopupWidget());
  }

  // The button stays down: the month list takes the release.
  static MonthListPopup* PressTitle(CalendarPopup& calendar) {
    // Only a press is sent, so each test decides where the release goes: on a row, outside the
    // list or back on the title.
    QTest::mousePress(&calendar, Qt::LeftButton, {}, calendar.TitleRect().center());
    return dynamic_cast<MonthListPopup*>(QApplication::activePopupWidget());
  }

  static void Keep(QWidget& popup, const char* name) {
    std::filesystem::create_directories("date-popup-grabs");
    EXPECT_TRUE(gui::SaveGrab(popup, QStringLiteral("date-popup-grabs/%1.png").arg(QLatin1String(name))));
  }

  // Declared before the window, so it is constructed first and destroyed last; a widget needs a
  // living application.
  gui::test::WithApplication app_;
  QWidget window_;
  DateEdit* edit_ = nullptr;
};

TEST_F(DatePopups, TheButtonStandsRightOfTheEditAndFollowsIt) {
  // The button starts at the edit's right side, 20 + 100 = 120, and takes its height. Its width is
  // three fifths of that height: 12 for 20, and 18 for 30 below.
  EXPECT_EQ(edit_->button()->geometry(), QRect(120, 20, 12, 20));
  edit_->setGeometry(10, 50, 80, 30);
  EXPECT_EQ(edit_->button()->geometry(), QRect(90, 50, 18, 30));
  edit_->setEnabled(false);
  EXPECT_FALSE(edit_->button()->isEnabled());
  edit_->setEnabled(true);
  EXPECT_TRUE(edit_->button()->isEnabled());
}

TEST_F(DatePopups, ClickingACellPicksItsDateAfterTheCalendarCloses) {
  CalendarPopup* calendar = OpenCalendar();
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(calendar->calendar().selected_cell(), 31);
  // The calendar's top left corner lies on the edit's bottom left corner.
  EXPECT_EQ(calendar->mapToGlobal(QPoint(0, 0)), edit_->mapToGlobal(QPoint(0, edit_->height())));
  EXPECT_FALSE(edit_->isEnabled());
  QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->CellRect(0).center());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(edit_->isEnabled());
  // The calendar is gone and the edit enabled, yet the old text still stands. Only the next round
  // of events brings the new date, which here lies in the previous month and year.
  EXPECT_EQ(edit_->text(), QStringLiteral("01/31/2001")) << "the pick arrives posted";
  QApplication::processEvents();
  EXPECT_EQ(edit_->text(), QStringLiteral("12/31/2000"));
  EXPECT_EQ(edit_->date(), OleDateTime(2000, 12, 31, 0, 0, 0));
}

struct CloseCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture anything and get the
  // calendar as their argument.
  void (*close)(CalendarPopup&);
};

class DatePopupsClose : public DatePopups, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(DatePopupsClose, KeepsTheDateAndEnablesTheOwner) {
  CalendarPopup* calendar = OpenCalendar();
  ASSERT_NE(calendar, nullptr);
  GetParam().close(*calendar);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(edit_->isEnabled());
  EXPECT_EQ(edit_->date(), kStored);
  EXPECT_EQ(edit_->text(), QStringLiteral("01/31/2001"));
  // The focus ends on the owner window itself, not on the edit or its button.
  EXPECT_TRUE(window_.hasFocus());
}

INSTANTIATE_TEST_SUITE_P(Table, DatePopupsClose, ::testing::Values(
    CloseCase{"Escape", [](CalendarPopup& c) { QTest::keyClick(&c, Qt::Key_Escape); }},
    CloseCase{"ClickOutside", [](CalendarPopup& c) { QTest::mouseClick(&c, Qt::LeftButton, {}, QPoint(-5, -5)); }},
    CloseCase{"ClosedFromOutside", [](CalendarPopup& c) { c.close(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatePopups, EscapeInTheMonthListReturnsToTheCalendar) {
  CalendarPopup* calendar = OpenCalendar();
  ASSERT_NE(calendar, nullptr);
  MonthListPopup* list = PressTitle(*calendar);
  ASSERT_NE(list, nullptr);
  // Months count from 0 here, so 9 is October 2000 and 3 is April 2001. The list runs from three
  // months before the shown January, which is row 3, to three months after it.
  EXPECT_EQ(list->list().Row(0), (CalendarDate{2000, 9, 1}));
  EXPECT_EQ(list->list().Row(6), (CalendarDate{2001, 3, 1}));
  EXPECT_FALSE(calendar->isEnabled());
  Keep(*list, "month_list");
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_EQ(QApplication::activePopupWidget(), calendar);
  EXPECT_TRUE(calendar->isEnabled());
  EXPECT_EQ(calendar->calendar().shown_month(), 0);
  // Ends the press that opened the list. The calendar gets this release now that it is enabled
  // again, and must stay open.
  QTest::mouseRelease(calendar, Qt::LeftButton, {}, calendar->TitleRect().center());
  EXPECT_EQ(QApplication::activePopupWidget(), calendar) << "a release off the cells picks nothing";
}

// A plain click on the title: the list opens and stays; the next click on a
// row picks it, and a click outside instead closes it.
TEST_F(DatePopups, APlainClickOpensTheMonthListAndTheNextClickPicks) {
  CalendarPopup* calendar = OpenCalendar();
  ASSERT_NE(calendar, nullptr);
  MonthListPopup* list = PressTitle(*calendar);
  ASSERT_NE(list, nullptr);
  // The release that belongs to the opening press falls outside the list and has to be ignored.
  // Only a later click out there, as at the end of this test, closes it.
  QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(-5, -5));
  EXPECT_EQ(QApplication::activePopupWidget(), list) << "the click that opened the list closed it";
  QTest::mouseMove(list, list->RowRect(6).center());
  QTest::mouseClick(list, Qt::LeftButton, {}, list->RowRect(6).center());
  EXPECT_EQ(QApplication::activePopupWidget(), calendar);
  EXPECT_EQ(calendar->calendar().shown_year(), 2001);
  EXPECT_EQ(calendar->calendar().shown_month(), 3);

  MonthListPopup* again = PressTitle(*calendar);
  ASSERT_NE(again, nullptr);
  QTest::mouseRelease(again, Qt::LeftButton, {}, QPoint(-5, -5));
  EXPECT_EQ(QApplication::activePopupWidget(), again);
  QTest::mouseClick(again, Qt::LeftButton, {}, QPoint(-5, -5));
  EXPECT_EQ(QApplication::activePopupWidget(), calendar) << "the second click did not close the list";
  EXPECT_EQ(calendar->calendar().shown_month(), 3);
}

TEST_F(DatePopups, ARowOfTheMonthListIsShownWithNoDaySelected) {
  CalendarPopup* calendar = OpenCalendar();
  ASSERT_NE(calendar, nullptr);
  MonthListPopup* list = PressTitle(*calendar);
  ASSERT_NE(list, nullptr);
  // The other way to pick: drag from the title to a row with the button held, then release there.
  // One release both chooses the month and closes the list.
  QTest::mouseMove(list, list->RowRect(0).center());
  EXPECT_EQ(list->list().highlighted_row(), 0);
  QTest::mouseRelease(list, Qt::LeftButton, {}, list->RowRect(0).center());
  EXPECT_EQ(QApplication::activePopupWidget(), calendar);
  EXPECT_EQ(calendar->calendar().shown_year(), 2000);
  EXPECT_EQ(calendar->calendar().shown_month(), 9);
  // Choosing a month only turns the page; with no day selected there, nothing is passed on to the
  // edit.
  EXPECT_EQ(calendar->calendar().selected_cell(), -1);
  EXPECT_EQ(edit_->date(), kStored);
}

TEST_F(DatePopups, TodaysCellIsFramedInRedAndTheSelectionHighlighted) {
  // Today, 15 January 2001, is cell 15; the 31st, selected, cell 31.
  auto* calendar = new CalendarPopup(edit_, 2001, 0, 31, {2001, 0, 15});
  // The mask drops the alpha bits, so only red, green and blue are compared.
  const QRgb red = qRgb(255, 0, 0) & RGB_MASK;
  const QRgb highlight = calendar->palette().color(QPalette::Highlight).rgb() & RGB_MASK;
  const auto left_edge = [&](const QImage& image, int cell) {
    const QRect r = calendar->CellRect(cell);
    return gui::PixelAt(image, r.left(), r.center().y());
  };
  QImage image = gui::GrabWidget(*calendar);
  EXPECT_EQ(left_edge(image, 15), red);
  EXPECT_NE(left_edge(image, 16), red);
  // One pixel in from the cell's corner shows the cell's background rather than its edge.
  EXPECT_EQ(gui::PixelAt(image, calendar->CellRect(31).left() + 1, calendar->CellRect(31).top() + 1), highlight);
  EXPECT_NE(gui::PixelAt(image, calendar->CellRect(30).left() + 1, calendar->CellRect(30).top() + 1), highlight);
  Keep(*calendar, "calendar");

  QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->ArrowRect(1).center());
  ASSERT_EQ(calendar->calendar().shown_month(), 1);
  image = gui::GrabWidget(*calendar);
  // 15 January lies more than two weeks before 1 February, so no cell of the February page may
  // carry the frame.
  for (int cell = 0; cell < kCalendarCells; ++cell) EXPECT_NE(left_edge(image, cell), red) << cell;
}

TEST_F(DatePopups, OnlyARealDateIsStoredAndTheOwnerGetsTheFocus) {
  // The afternoon time tells the outcomes apart: a refused pick leaves 13:45 in place, while an
  // accepted one stores midnight, even for the same day.
  const OleDateTime before(2001, 1, 31, 13, 45, 0);
  const struct {
    // Month times 100 plus day, with months from 1: 229 is 29 February. The calendar's own months
    // count from 0.
    long long year, month_day;
    OleDateTime want;
  } cases[] = {
      {2001, 229, before},   // 29 February of a common year
      {2001, 1301, before},
      {2000, 229, OleDateTime(2000, 2, 29, 0, 0, 0)},
      {2001, 131, OleDateTime(2001, 1, 31, 0, 0, 0)},  // the same day at midnight
  };
  for (const auto& c : cases) {
    edit_->SetDate(before);
    // Text that matches no stored date shows that even a refused pick rewrites the edit from the
    // date it holds.
    edit_->setText(QStringLiteral("typed"));
    // Stands in for the disabled owner while a popup is open; the pick has to enable it again
    // whether or not the date is real.
    window_.setEnabled(false);
    edit_->DatePickSelect(c.year, c.month_day);
    EXPECT_EQ(edit_->date(), c.want) << c.year << " " << c.month_day;
    EXPECT_EQ(edit_->text().toStdString(), c.want.Format("%m/%d/%Y"));
    EXPECT_TRUE(window_.isEnabled());
    EXPECT_TRUE(window_.hasFocus());
  }
}

}  // namespace
