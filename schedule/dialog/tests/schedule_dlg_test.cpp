#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "gui/grab.h"
#include "gui/message_box_type.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"
#include "schedule/dialog/date_edit.h"
#include "schedule/dialog/model/schedule_ids.h"
#include "schedule/dialog/schedule_dlg.h"

namespace {

using namespace tovra;

const std::string kWeeklyRule =
    "DTSTART:20010115T083000\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;BYHOUR=8;BYMINUTE=30;COUNT=10";

// Runs DoModal on rule while act drives the dialog once it is up.
int RunModal(std::string& rule, std::function<void(ScheduleDlg&)> act) {
  gui::test::TestApplication();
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
                       EXPECT_EQ(d.focusWidget(), d.Control(kIdInterval, kWeekly));
                       d.reject();
                     }),
            gui::IDCANCEL);
}

class ScheduleDlgKeys : public ::testing::Test {
 protected:
  ScheduleDlgKeys() : dialog_(OleDateTime(2024, 3, 5, 14, 20, 0)) {
    dialog_.form().values().LoadRule(kWeeklyRule);
    dialog_.InitDialog();
    dialog_.show();
    dialog_.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog_));
  }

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
      {"a button into its page", kIdMonthly, 0, Qt::Key_Tab, kIdInterval, kMonthly},
      {"the page's last control on", kDayBoxes[6], kWeekly, Qt::Key_Tab, kIdHours, 0},
      {"Down on Yearly to Never", kIdYearly, 0, Qt::Key_Down, kIdNever, 0},
      {"Up on Never to Yearly", kIdNever, 0, Qt::Key_Up, kIdYearly, 0},
      {"Down on Hourly to Daily", kIdHourly, 0, Qt::Key_Down, kIdDaily, 0},
  };
  for (const auto& c : cases) {
    Press(c.from, c.key, c.from_page);
    EXPECT_EQ(Focused(), dialog_.Control(c.to, c.to_page)) << c.name;
    EXPECT_EQ(dialog_.form().frequency(), kWeekly) << c.name;
  }
  dialog_.form().SelectFrequency(kHourly);
  Press(kIdInterval, Qt::Key_Tab, kHourly);
  EXPECT_EQ(Focused(), dialog_.Control(kIdCount)) << "the Hourly page goes on to the count";
}

TEST_F(ScheduleDlgKeys, TypingACountChecksEndAfter) {
  auto* end_after = qobject_cast<QAbstractButton*>(dialog_.Control(kIdEndAfter));
  auto* count = dialog_.Control(kIdCount);
  QTest::mouseClick(end_after, Qt::LeftButton);
  ASSERT_FALSE(end_after->isChecked());
  QTest::keyClicks(count, QStringLiteral("5"));
  EXPECT_TRUE(end_after->isChecked());
  QTest::keyClick(count, Qt::Key_Backspace);
  EXPECT_FALSE(end_after->isChecked());
}

TEST_F(ScheduleDlgKeys, ADatePickedForUntilChecksEndBy) {
  auto* end_by = qobject_cast<QAbstractButton*>(dialog_.Control(kIdEndBy));
  ASSERT_FALSE(end_by->isChecked());
  qobject_cast<DateEdit*>(dialog_.Control(kIdUntilDate))->DatePickSelect(2001, 1231);
  EXPECT_TRUE(end_by->isChecked());
  qobject_cast<QLineEdit*>(dialog_.Control(kIdUntilTime))->setText(QStringLiteral("06:00:00 PM"));
  ASSERT_TRUE(dialog_.form().Validate());
  EXPECT_EQ(dialog_.form().values().until, OleDateTime(2001, 12, 31, 18, 0, 0));
}

TEST_F(ScheduleDlgKeys, EachFrequencyShowsItsPage) {
  std::filesystem::create_directories("schedule-dialog-grabs");
  static constexpr const char* kNames[] = {"never", "hourly", "daily", "weekly", "monthly", "yearly"};
  for (int choice = kNever; choice <= kYearly; ++choice) {
    QTest::mouseClick(dialog_.Control(kFrequencyButtons[choice]), Qt::LeftButton);
    EXPECT_EQ(dialog_.form().frequency(), choice);
    for (int page = kHourly; page <= kYearly; ++page)
      EXPECT_EQ(dialog_.Control(kPageIds[page])->isVisible(), page == choice) << kNames[choice];
    EXPECT_EQ(dialog_.Control(kIdHours)->isVisible(), choice >= kDaily) << kNames[choice];
    EXPECT_EQ(dialog_.Control(kIdCount)->isEnabled(), choice != kNever) << kNames[choice];
    EXPECT_TRUE(gui::SaveGrab(dialog_, QStringLiteral("schedule-dialog-grabs/%1.png").arg(QLatin1String(kNames[choice]))));
  }
}

}  // namespace
