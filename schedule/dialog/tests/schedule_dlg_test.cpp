/*
 * Runs the scheduling dialog as an operator would, through clicks, keys and typed text, and checks
 * the resulting rule, focus, visibility and looks. The first tests go through DoModal, where a
 * timer acts on the dialog from inside its modal loop. The others build the dialog directly: they
 * load a rule into the form's values, call InitDialog to fill the controls and then show it. Some
 * tests save pictures of the dialog for each frequency.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "gui/grab.h"
#include "gui/message_box_type.h"
#include "gui/tests/readable.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"
#include "schedule/dialog/date_edit.h"
#include "schedule/dialog/model/schedule_ids.h"
#include "schedule/dialog/schedule_dlg.h"

namespace {

using namespace tovra;

// COUNT stands last here, but the dialog writes it right after INTERVAL. The order thus shows
// whether a text was written anew or left alone.
const std::string kWeeklyRule =
    "DTSTART:20010115T083000\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;BYHOUR=8;BYMINUTE=30;COUNT=10";

// Runs DoModal on rule while act drives the dialog once it is up.
int RunModal(std::string& rule, std::function<void(ScheduleDlg&)> act) {
  // The application must exist before the timer is started, since the timer needs its event loop.
  gui::test::TestApplication();
  // DoModal blocks until the dialog closes, so the action is queued first and runs once the modal
  // loop turns. The action has to close the dialog, or DoModal does not return.
  QTimer::singleShot(0, [act] {
    auto* dialog = qobject_cast<ScheduleDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
  return ScheduleDlg::DoModal(rule);
}

TEST(ScheduleDlgTest, OkWritesTheEditedRuleAndCancelKeepsTheText) {
  gui::test::RecordedBoxes boxes;
  std::string rule = kWeeklyRule;
  EXPECT_EQ(RunModal(rule, [](ScheduleDlg& d) { QTest::mouseClick(d.Control(kIdOk), Qt::LeftButton); }), gui::IDOK);
  EXPECT_EQ(rule, "DTSTART:20010115T083000\nRRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=10;BYDAY=MO,FR;BYHOUR=8;BYMINUTE=30");
  EXPECT_TRUE(boxes.shown.empty());

  std::string kept = kWeeklyRule;
  EXPECT_EQ(RunModal(kept,
                     [](ScheduleDlg& d) {
                       // A change is made before Cancel, so an unchanged text proves that the edit
                       // was dropped.
                       QTest::mouseClick(d.Control(kIdDaily), Qt::LeftButton);
                       QTest::mouseClick(d.Control(kIdCancel), Qt::LeftButton);
                     }),
            gui::IDCANCEL);
  EXPECT_EQ(kept, kWeeklyRule);
}

TEST(ScheduleDlgTest, AnInvalidEntryKeepsTheDialogOpen) {
  gui::test::RecordedBoxes boxes;
  std::string rule = kWeeklyRule;
  EXPECT_EQ(RunModal(rule,
                     [&boxes](ScheduleDlg& d) {
                       qobject_cast<QLineEdit*>(d.Control(kIdInterval, kWeekly))->setText(QStringLiteral("0"));
                       QTest::mouseClick(d.Control(kIdOk), Qt::LeftButton);
                       EXPECT_TRUE(d.isVisible());
                       ASSERT_EQ(boxes.shown.size(), 1u);
                       EXPECT_EQ(boxes.shown[0].text, kPatternNotValid);
                       // The focus goes to the field at fault, on the weekly page, so the operator
                       // can correct it at once.
                       EXPECT_EQ(d.focusWidget(), d.Control(kIdInterval, kWeekly));
                       // Leaves the modal loop after the refused OK; DoModal then answers
                       // IDCANCEL.
                       d.reject();
                     }),
            gui::IDCANCEL);
}

class ScheduleDlgKeys : public ::testing::Test {
 protected:
  // The clock's time is in 2024 and the rule's in 2001, so the two can't be confused. The rule
  // must be loaded before InitDialog, which fills the controls from the values.
  ScheduleDlgKeys() : dialog_(OleDateTime(2024, 3, 5, 14, 20, 0)) {
    dialog_.form().values().LoadRule(kWeeklyRule);
    dialog_.InitDialog();
    dialog_.show();
    dialog_.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog_));
  }

  // Page 0 means the dialog's own controls. The focus is set first because the key's effect is
  // measured from that control.
  void Press(int id, Qt::Key key, int page = 0) {
    QWidget* from = dialog_.Control(id, page);
    from->setFocus();
    QTest::keyClick(from, key);
  }
  QWidget* Focused() const { return QApplication::focusWidget(); }

  gui::test::WithApplication app_;
  ScheduleDlg dialog_;
};

TEST_F(ScheduleDlgKeys, TabAndArrowsMoveTheFocusNotTheChoice) {
  const struct {
    const char* name;
    int from, from_page;
    Qt::Key key;
    int to, to_page;
  } cases[] = {
      {"start time to the chosen button", kIdStartTime, 0, Qt::Key_Tab, kIdWeekly, 0},
      {"Never to OK", kIdNever, 0, Qt::Key_Tab, kIdOk, 0},
      {"the chosen button into its page", kIdWeekly, 0, Qt::Key_Tab, kIdInterval, kWeekly},
      {"the page's last control on", kDayBoxes[6], kWeekly, Qt::Key_Tab, kIdHours, 0},
      {"Down on Yearly to Never", kIdYearly, 0, Qt::Key_Down, kIdNever, 0},
      {"Up on Never to Yearly", kIdNever, 0, Qt::Key_Up, kIdYearly, 0},
      {"Down on Hourly to Daily", kIdHourly, 0, Qt::Key_Down, kIdDaily, 0},
  };
  for (const auto& c : cases) {
    Press(c.from, c.key, c.from_page);
    EXPECT_EQ(Focused(), dialog_.Control(c.to, c.to_page)) << c.name;
    // Checked after every key: moving the focus must leave Weekly chosen, even when it lands on
    // another frequency's button.
    EXPECT_EQ(dialog_.form().frequency(), kWeekly) << c.name;
  }
  // The interval is the last control of the Hourly page, and the hours list is hidden for this
  // frequency, so Tab goes past it to the count.
  dialog_.form().SelectFrequency(kHourly);
  Press(kIdInterval, Qt::Key_Tab, kHourly);
  EXPECT_EQ(Focused(), dialog_.Control(kIdCount)) << "the Hourly page goes on to the count";
}

TEST_F(ScheduleDlgKeys, TypingACountChecksEndAfter) {
  auto* end_after = qobject_cast<QAbstractButton*>(dialog_.Control(kIdEndAfter));
  auto* count = dialog_.Control(kIdCount);
  // The rule's COUNT=10 has checked the box, so this click clears it and gives the test its
  // starting point.
  QTest::mouseClick(end_after, Qt::LeftButton);
  ASSERT_FALSE(end_after->isChecked());
  QTest::keyClicks(count, QStringLiteral("5"));
  EXPECT_TRUE(end_after->isChecked());
  // Backspace takes the typed digit away again, and the check mark goes with it.
  QTest::keyClick(count, Qt::Key_Backspace);
  EXPECT_FALSE(end_after->isChecked());
}

TEST_F(ScheduleDlgKeys, ADatePickedForUntilChecksEndBy) {
  auto* end_by = qobject_cast<QAbstractButton*>(dialog_.Control(kIdEndBy));
  // The rule ends by a count and not by a date, so this box starts unchecked.
  ASSERT_FALSE(end_by->isChecked());
  // Delivers 31 December 2001 directly, as month times 100 plus day, without opening a calendar.
  qobject_cast<DateEdit*>(dialog_.Control(kIdUntilDate))->DatePickSelect(2001, 1231);
  EXPECT_TRUE(end_by->isChecked());
  qobject_cast<QLineEdit*>(dialog_.Control(kIdUntilTime))->setText(QStringLiteral("06:00:00 PM"));
  // Validate carries the controls' texts into the values; date and time come from two controls and
  // meet in one until, 6 PM as hour 18.
  ASSERT_TRUE(dialog_.form().Validate());
  EXPECT_EQ(dialog_.form().values().until, OleDateTime(2001, 12, 31, 18, 0, 0));
}

TEST_F(ScheduleDlgKeys, EachFrequencyShowsItsPage) {
  std::filesystem::create_directories("schedule-dialog-grabs");
  static constexpr const char* kNames[] = {"never", "hourly", "daily", "weekly", "monthly", "yearly"};
  // The choice also serves as index into the buttons, pages and names, so their order must follow
  // the frequency constants. Never has no page, hence the inner loop starts at Hourly.
  for (int choice = kNever; choice <= kYearly; ++choice) {
    QTest::mouseClick(dialog_.Control(kFrequencyButtons[choice]), Qt::LeftButton);
    EXPECT_EQ(dialog_.form().frequency(), choice);
    for (int page = kHourly; page <= kYearly; ++page)
      EXPECT_EQ(dialog_.Control(kPageIds[page])->isVisible(), page == choice) << kNames[choice];
    // The hours list applies from Daily on, while the count is open to every choice but Never.
    EXPECT_EQ(dialog_.Control(kIdHours)->isVisible(), choice >= kDaily) << kNames[choice];
    EXPECT_EQ(dialog_.Control(kIdCount)->isEnabled(), choice != kNever) << kNames[choice];
    EXPECT_TRUE(gui::SaveGrab(dialog_, QStringLiteral("schedule-dialog-grabs/%1.png").arg(QLatin1String(kNames[choice]))));
  }
}

TEST_F(ScheduleDlgKeys, TabOnAButtonNotChosenStaysOutOfHiddenPages) {
  // Weekly is chosen; the other buttons' pages are hidden.
  const struct {
    const char* name;
    int from;
    int to, to_page;
  } cases[] = {
      {"Daily into the chosen page", kIdDaily, kIdInterval, kWeekly},
      {"Yearly into the chosen page", kIdYearly, kIdInterval, kWeekly},
  };
  for (const auto& c : cases) {
    Press(c.from, Qt::Key_Tab);
    EXPECT_EQ(Focused(), dialog_.Control(c.to, c.to_page)) << c.name;
    // The focus must also be on something visible; a hidden page's control would swallow the keys
    // unseen.
    EXPECT_TRUE(Focused() && Focused()->isVisible()) << c.name;
  }
  dialog_.form().SelectFrequency(kNever);
  Press(kIdMonthly, Qt::Key_Tab);
  EXPECT_EQ(Focused(), dialog_.Control(kIdOk)) << "with Never chosen there is no page to enter";
}

TEST_F(ScheduleDlgKeys, EveryTextFitsItsControl) {
  for (int choice = kNever; choice <= kYearly; ++choice) {
    // Each choice puts other controls on show, so the texts are checked once per frequency.
    dialog_.form().SelectFrequency(choice);
    EXPECT_EQ(gui::test::ClippedTexts(dialog_), std::vector<std::string>()) << "frequency " << choice;
  }
}

TEST_F(ScheduleDlgKeys, ChosenDayButtonsLookPressed) {
  // Monday and Friday are chosen by the rule.
  auto* monday = qobject_cast<QAbstractButton*>(dialog_.Control(kDayBoxes[1], kWeekly));
  auto* tuesday = qobject_cast<QAbstractButton*>(dialog_.Control(kDayBoxes[2], kWeekly));
  // Without this state the brightness comparison below would say nothing.
  ASSERT_TRUE(monday->isCheckable() && monday->isChecked());
  ASSERT_FALSE(tuesday->isChecked());
  const QImage on = gui::GrabWidget(*monday);
  const QImage off = gui::GrabWidget(*tuesday);
  // A pixel of the face beside the text, away from the frame.
  const int gap = qGray(gui::PixelAt(off, 3, off.height() / 2)) - qGray(gui::PixelAt(on, 3, on.height() / 2));
  EXPECT_GE(gap, 40) << "a chosen day is hardly darker than the others";
}

TEST(ScheduleDlgListsTest, LoadedHoursAndMinutesAreScrolledIntoView) {
  gui::test::WithApplication app;
  ScheduleDlg dialog(OleDateTime(2024, 3, 5, 1, 2, 0));
  dialog.form().values().LoadRule("DTSTART:20240305T010200\nRRULE:FREQ=DAILY;INTERVAL=1;BYHOUR=20;BYMINUTE=45,50");
  dialog.InitDialog();
  dialog.show();
  // Item positions are only meaningful once the window is shown and laid out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Rows equal values: row 20 is hour 20 and row 45 is minute 45, the first of the two chosen
  // minutes. Both lie far enough down that the list has to scroll.
  for (const auto& [id, row] : {std::pair{kIdHours, 20}, std::pair{kIdMinutes, 45}}) {
    auto* list = qobject_cast<QListWidget*>(dialog.Control(id));
    ASSERT_TRUE(list->item(row)->isSelected());
    // The whole row must lie inside the viewport; a partly visible one fails.
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(row)))) << "list " << id;
  }
}

TEST(ScheduleDlgBoxesTest, AMessageIsCaptionedAndCentredOverTheDialog) {
  gui::test::WithApplication app;
  ScheduleDlg dialog(OleDateTime(2024, 3, 5, 1, 2, 0));
  dialog.InitDialog();
  dialog.move(300, 200);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Month 13 and day 45 can't be a date, so Validate has to bring up its message.
  qobject_cast<QLineEdit*>(dialog.Control(kIdStartDate))->setText(QStringLiteral("13/45/2001"));
  bool centred = false;
  QString caption;
  // Queued before Validate, which blocks while the box is open. The box is measured while still on
  // show, and closing it lets Validate return.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    centred = gui::test::CentredOver(*box, dialog);
    box->done(0);
  });
  EXPECT_FALSE(dialog.form().Validate());
  EXPECT_EQ(caption, QStringLiteral("Scheduling information"));
  EXPECT_TRUE(centred);
}

}  // namespace
