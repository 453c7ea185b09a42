/*
 * Drives the whole schedule form on fake controls. A Dialog loads a rule into the form's values
 * and fills the controls, a test edits controls and calls the matching handlers, and Ok validates
 * and writes the rule again. The tables compare that rule, or the message and focus of a refusal,
 * with what is expected. The last test builds random settings and has the rule checker and
 * Schedule accept the results.
 */
#include "schedule/dialog/model/schedule_form.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>

#include "schedule/dialog/model/schedule_ids.h"
#include "schedule/dialog/model/tests/fake_controls.h"
#include "schedule/schedule.h"

namespace {

using namespace tovra;
using test::FakeControls;

// Tuesday 5 March 2024, 14:20.
const OleDateTime kNow(2024, 3, 5, 14, 20, 0);
// COUNT stands last here but third in the written rule, so the round trip also shows the parts
// being put in order.
const std::string kWeeklyRule =
    "DTSTART:20010115T083000\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;BYHOUR=8;BYMINUTE=30;COUNT=10";
// Its 08:30 is where BYHOUR=8 and BYMINUTE=30 come from when a loaded rule names neither.
const std::string kStart = "DTSTART:20010115T083000\n";

// The dialog with its five pages on fake controls, loaded from a rule.
struct Dialog {
  explicit Dialog(const std::string& rule) : form(dialog, {&pages[0], &pages[1], &pages[2], &pages[3], &pages[4]}, kNow) {
    // The rule must be in the values before InitDialog, which fills the controls from them. An
    // empty rule leaves the defaults: start at kNow and no repeat.
    if (!rule.empty()) form.values().LoadRule(rule);
    form.InitDialog();
  }
  // Choices run from 1 to 5; kNever is 0 and has no page, so it must not be passed.
  FakeControls& page(int choice) { return pages[choice - 1]; }
  // OK: the rule written, or "" when the dialog stays open.
  std::string Ok() { return form.Validate() ? form.values().BuildRule() : ""; }
  // Joins the messages of the dialog and then of the pages, each closed by a semicolon, so a
  // comparison with one message also fails on a second one.
  std::string Messages() const {
    std::string all;
    for (const FakeControls* c : {&dialog, &pages[0], &pages[1], &pages[2], &pages[3], &pages[4]})
      for (const std::string& m : c->messages) all += m + ";";
    return all;
  }
  // Takes the first set of controls that recorded a focus move, the dialog before the pages, and
  // returns its latest id. The result does not tell which page the id is on; 0 means no focus was
  // moved.
  int LastFocus() const {
    for (const FakeControls* c : {&dialog, &pages[0], &pages[1], &pages[2], &pages[3], &pages[4]})
      if (!c->focus.empty()) return c->focus.back();
    return 0;
  }

  // Controls are declared before the form because members are built in this order: they exist when
  // the form gets their addresses and are destroyed after it.
  FakeControls dialog;
  FakeControls pages[5];
  ScheduleForm form;
};

using Edit = std::function<void(Dialog&)>;

// A rule to load, an optional edit (nullptr leaves the controls alone) and the rule expected on
// OK. An empty result would mean the form refused.
struct RoundTrip {
  const char* name;
  std::string rule;
  Edit edit;
  std::string want;
};

void Check(const RoundTrip& c) {
  Dialog d(c.rule);
  if (c.edit) c.edit(d);
  EXPECT_EQ(d.Ok(), c.want) << c.name << ": " << d.Messages();
}

TEST(ScheduleFormTest, RoundTrips) {
  const RoundTrip cases[] = {
      {"an empty text gives the start alone", "", nullptr, "DTSTART:20240305T142000\n"},
      {"the weekly rule comes back in order", kWeeklyRule, nullptr,
       kStart + "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=10;BYDAY=MO,FR;BYHOUR=8;BYMINUTE=30"},
      {"hours and minute as number lists", kStart + "RRULE:FREQ=DAILY;INTERVAL=1",
       [](Dialog& d) {
         // Runs of hours are folded into ranges: 8, 9, 10 and 17 are written as 8-10,17.
         d.dialog.SetSelected(kIdHours, {8, 9, 10, 17});
         d.dialog.SetSelected(kIdMinutes, {0});
       },
       kStart + "RRULE:FREQ=DAILY;INTERVAL=1;BYHOUR=8-10,17;BYMINUTE=0"},
      {"the start's hour and minute when the rule names none", kStart + "RRULE:FREQ=DAILY;INTERVAL=3", nullptr,
       kStart + "RRULE:FREQ=DAILY;INTERVAL=3;BYHOUR=8;BYMINUTE=30"},
      {"Hourly writes no hours or minutes", kWeeklyRule,
       [](Dialog& d) {
         // Changing the frequency comes first, since the interval is typed on the page that
         // belongs to it. COUNT survives the change, while the days, hours and minutes go.
         d.form.SelectFrequency(kHourly);
         d.page(kHourly).SetText(kIdInterval, "01:30:00");
       },
       kStart + "RRULE:FREQ=HOURLY;TINTERVAL=013000;COUNT=10"},
      {"-1 with code 5 is -1FR", kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=-1FR;BYHOUR=8;BYMINUTE=30", nullptr,
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=-1FR;BYHOUR=8;BYMINUTE=30"},
      {"End after 0 writes no COUNT", kWeeklyRule, [](Dialog& d) { d.dialog.SetText(kIdCount, "0"); },
       kStart + "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;BYHOUR=8;BYMINUTE=30"},
      {"End by", kWeeklyRule,
       [](Dialog& d) {
         d.dialog.SetChecked(kIdEndBy, true);
         // Setting the check only changes the fake, so the click handler has to be called as well.
         d.form.UntilBoxClicked(kIdEndBy);
         d.dialog.SetText(kIdUntilDate, "12/31/2001");
         // The 12-hour text comes back as 235900 in UNTIL.
         d.dialog.SetText(kIdUntilTime, "11:59:00 PM");
       },
       kStart + "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=10;UNTIL=20011231T235900;BYDAY=MO,FR;BYHOUR=8;BYMINUTE=30"},
      {"Never clears the Until values", kWeeklyRule, [](Dialog& d) { d.form.SelectFrequency(kNever); }, kStart},
      {"a frequency's BY texts go when it changes",
       kStart + "RRULE:FREQ=YEARLY;INTERVAL=1;BYMONTH=6;BYYEARDAY=100;BYHOUR=8;BYMINUTE=30",
       [](Dialog& d) { d.form.SelectFrequency(kDaily); },
       kStart + "RRULE:FREQ=DAILY;INTERVAL=1;BYHOUR=8;BYMINUTE=30"},
  };
  for (const RoundTrip& c : cases) Check(c);
}

// What the controls cannot show stays as loaded while the operator leaves it.
TEST(ScheduleFormTest, MendedRoundTrips) {
  // 36 hours, a fifth Friday and hour 30 have no place in the controls. Those left alone by the
  // operator are written back as loaded, except for hours and minutes past the lists, which are
  // dropped: 8,30 becomes 8 and 75,5 becomes 5.
  const RoundTrip cases[] = {
      {"a period of a day or more", kStart + "RRULE:FREQ=HOURLY;TINTERVAL=360000", nullptr,
       kStart + "RRULE:FREQ=HOURLY;TINTERVAL=360000"},
      {"the period changed", kStart + "RRULE:FREQ=HOURLY;TINTERVAL=360000",
       [](Dialog& d) { d.page(kHourly).SetText(kIdInterval, "12:00:00"); },
       kStart + "RRULE:FREQ=HOURLY;TINTERVAL=120000"},
      {"a fifth Friday", kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=5FR;BYHOUR=8;BYMINUTE=30", nullptr,
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=5FR;BYHOUR=8;BYMINUTE=30"},
      {"a fifth Friday after the interval changed",
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=5FR;BYHOUR=8;BYMINUTE=30",
       [](Dialog& d) { d.page(kMonthly).SetText(kIdInterval, "2"); },
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=2;BYDAY=5FR;BYHOUR=8;BYMINUTE=30"},
      {"a fifth Friday beside a day box and month days",
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=5FR;BYHOUR=8;BYMINUTE=30",
       [](Dialog& d) {
         // Neither a day box nor month days touch the numbered day, so 5FR stays and follows MO,
         // as BuildDayList writes the boxes first.
         d.page(kMonthly).SetChecked(kDayBoxes[1], true);
         d.form.page(kMonthly)->Clicked(kDayBoxes[1]);
         d.page(kMonthly).SetText(kIdMonthDays, "1,15");
         d.form.page(kMonthly)->Typed(kIdMonthDays);
       },
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=1,15;BYDAY=MO,5FR;BYHOUR=8;BYMINUTE=30"},
      {"a fifth Friday replaced by a day chosen from the lists",
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=5FR;BYHOUR=8;BYMINUTE=30",
       [](Dialog& d) {
         // Opening the list ends the keeping of 5FR; the two choices then make the new day, item 1
         // being the second ordinal and item 1 of the kinds being WKD.
         d.form.page(kMonthly)->ListOpened(kIdOrdinal);
         d.page(kMonthly).SetChoice(kIdOrdinal, 1);
         d.page(kMonthly).SetChoice(kIdDayKind, 1);
       },
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=2WKD;BYHOUR=8;BYMINUTE=30"},
      {"a fifth Friday dropped by \" on the\" checked and unchecked",
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=5FR;BYHOUR=8;BYMINUTE=30",
       [](Dialog& d) {
         // The two clicks leave the box as it was at the start, yet 5FR is gone: touching the box
         // is enough to give up the kept day.
         for (const bool on : {true, false}) {
           d.page(kMonthly).SetChecked(kIdOnThe, on);
           d.form.page(kMonthly)->Clicked(kIdOnThe);
         }
       },
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYHOUR=8;BYMINUTE=30"},
      {"a fifth Friday dropped by a list changed from the keyboard",
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=5FR;BYHOUR=8;BYMINUTE=30",
       [](Dialog& d) { d.page(kMonthly).SetChoice(kIdDayKind, 4); },
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYHOUR=8;BYMINUTE=30"},
      {"End by emptied whole writes no UNTIL",
       kWeeklyRule + ";UNTIL=20011231T235900",
       [](Dialog& d) {
         // Both fields end up empty, which turns End by off. With just one of them empty the form
         // refuses instead, as the refusal cases show.
         for (const int id : {kIdUntilTime, kIdUntilDate}) {
           d.dialog.SetText(id, "");
           d.form.UntilTyped(id);
         }
       },
       kStart + "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=10;BYDAY=MO,FR;BYHOUR=8;BYMINUTE=30"},
      {"hours and minutes past the lists", kStart + "RRULE:FREQ=DAILY;INTERVAL=1;BYHOUR=8,30;BYMINUTE=75,5", nullptr,
       kStart + "RRULE:FREQ=DAILY;INTERVAL=1;BYHOUR=8;BYMINUTE=5"},
  };
  for (const RoundTrip& c : cases) Check(c);
  // A loaded 36 hours is kept, but the same period typed by the operator is refused, because the
  // field takes a time of day.
  Dialog typed(kStart + "RRULE:FREQ=HOURLY;TINTERVAL=010000");
  typed.page(kHourly).SetText(kIdInterval, "36:00:00");
  EXPECT_EQ(typed.Ok(), "");
  EXPECT_EQ(typed.Messages(), std::string(kPatternNotValid) + ";");
}

// A numbered day a page cannot show is said to be kept, and is kept: on the
// Monthly page until a day is chosen from its lists, on the Yearly page, which
// has no numbered day of its own, always.
TEST(ScheduleFormTest, AKeptDayIsShownAsKept) {
  // The note is checked on the page for choice after the edit, and the written rule after that, so
  // each case covers both what the operator sees and what is stored.
  struct Case {
    const char* name;
    std::string rule;
    int choice;
    Edit edit;
    const char* note;  // nullptr: no note shown
    std::string want;
  };
  const Case cases[] = {
      {"a fifth Friday", kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=5FR;BYHOUR=8;BYMINUTE=30", kMonthly, nullptr,
       "5FR: kept, not editable here", kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=5FR;BYHOUR=8;BYMINUTE=30"},
      {"a second-to-last Monday", kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=-2MO;BYHOUR=8;BYMINUTE=30", kMonthly,
       nullptr, "-2MO: kept, not editable here",
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=-2MO;BYHOUR=8;BYMINUTE=30"},
      {"a fifth Friday replaced from the lists",
       kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=5FR;BYHOUR=8;BYMINUTE=30", kMonthly,
       [](Dialog& d) {
         // Only the ordinal is chosen here. The expected 2D shows that the day kind stands at its
         // first item once the list has been opened.
         d.form.page(kMonthly)->ListOpened(kIdOrdinal);
         d.page(kMonthly).SetChoice(kIdOrdinal, 1);
       },
       nullptr, kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=2D;BYHOUR=8;BYMINUTE=30"},
      {"a last Friday the page shows", kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=-1FR;BYHOUR=8;BYMINUTE=30",
       kMonthly, nullptr, nullptr, kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=-1FR;BYHOUR=8;BYMINUTE=30"},
      {"a yearly last Friday", kStart + "RRULE:FREQ=YEARLY;INTERVAL=1;BYMONTH=6;BYDAY=-1FR;BYHOUR=8;BYMINUTE=30",
       kYearly, nullptr, "-1FR: kept, not editable here",
       kStart + "RRULE:FREQ=YEARLY;INTERVAL=1;BYMONTH=6;BYDAY=-1FR;BYHOUR=8;BYMINUTE=30"},
      {"a yearly fifth Friday beside a day box",
       kStart + "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=5FR;BYHOUR=8;BYMINUTE=30", kYearly,
       [](Dialog& d) {
         // The Yearly page stores its own boxes and still keeps the numbered day, giving MO,5FR.
         d.page(kYearly).SetChecked(kDayBoxes[1], true);
         d.form.page(kYearly)->Clicked(kDayBoxes[1]);
       },
       "5FR: kept, not editable here", kStart + "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=MO,5FR;BYHOUR=8;BYMINUTE=30"},
      {"a yearly rule of day boxes only", kStart + "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=MO;BYHOUR=8;BYMINUTE=30",
       kYearly, nullptr, nullptr, kStart + "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=MO;BYHOUR=8;BYMINUTE=30"},
  };
  for (const Case& c : cases) {
    // Adds the case name to any failure below, including those without a message of their own.
    SCOPED_TRACE(c.name);
    Dialog d(c.rule);
    if (c.edit) c.edit(d);
    FakeControls& page = d.page(c.choice);
    // A note that was never shown reads as false too, so the cases without a note need no explicit
    // hide.
    EXPECT_EQ(page.shown[kIdKeptDay], c.note != nullptr);
    if (c.note) {
      EXPECT_EQ(page.Text(kIdKeptDay), c.note);
    }
    EXPECT_EQ(d.Ok(), c.want) << d.Messages();
  }
}

// An edit that makes the form refuse, with the one message it must give and the id that must get
// the focus.
struct Refusal {
  const char* name;
  std::string rule;
  Edit edit;
  const char* message;
  int focus;
};

TEST(ScheduleFormTest, RefusalsKeepTheDialogOpen) {
  const Refusal cases[] = {
      {"start date", kWeeklyRule, [](Dialog& d) { d.dialog.SetText(kIdStartDate, "02/30/2001"); },
       kStartNotValid, kIdStartDate},
      {"start time", kWeeklyRule, [](Dialog& d) { d.dialog.SetText(kIdStartTime, "25:00:00"); },
       kInvalidStartingTime, kIdStartTime},
      {"End after with no count", kWeeklyRule, [](Dialog& d) { d.dialog.SetText(kIdCount, ""); }, kPatternNotValid,
       kIdCount},
      {"End after below 0", kWeeklyRule, [](Dialog& d) { d.dialog.SetText(kIdCount, "-2"); }, kPatternNotValid,
       kIdCount},
      {"End by with no date", kWeeklyRule,
       [](Dialog& d) {
         // Typing a time switches End by on, so the missing date becomes an error and gets the
         // focus, although the time itself is good.
         d.dialog.SetText(kIdUntilTime, "08:00:00 AM");
         d.form.UntilTyped(kIdUntilTime);
       },
       kPatternNotValid, kIdUntilDate},
      {"End by with its time cleared", kWeeklyRule + ";UNTIL=20011231T235900",
       [](Dialog& d) {
         // The loaded date remains, so this is an incomplete End by and not one switched off; the
         // focus goes to the emptied field.
         d.dialog.SetText(kIdUntilTime, "");
         d.form.UntilTyped(kIdUntilTime);
       },
       "The recurrence pattern is not valid", kIdUntilTime},
      {"End by with its date cleared", kWeeklyRule + ";UNTIL=20011231T235900",
       [](Dialog& d) {
         d.dialog.SetText(kIdUntilDate, "");
         d.form.UntilTyped(kIdUntilDate);
       },
       kPatternNotValid, kIdUntilDate},
      {"End by with no time", kWeeklyRule,
       [](Dialog& d) {
         // The mirror case: the date is there and the time is missing, so the focus goes to the
         // time.
         d.dialog.SetText(kIdUntilDate, "12/31/2001");
         d.form.UntilTyped(kIdUntilDate);
       },
       "The recurrence pattern is not valid", kIdUntilTime},
      {"Hourly 00:00:00", kStart + "RRULE:FREQ=HOURLY;TINTERVAL=010000",
       [](Dialog& d) { d.page(kHourly).SetText(kIdInterval, "00:00:00"); }, kPatternNotValid, kIdInterval},
      {"Hourly garbage", kStart + "RRULE:FREQ=HOURLY;TINTERVAL=010000",
       [](Dialog& d) { d.page(kHourly).SetText(kIdInterval, "soon"); }, kPatternNotValid, kIdInterval},
      {"Daily every 0 days", kStart + "RRULE:FREQ=DAILY;INTERVAL=1",
       [](Dialog& d) { d.page(kDaily).SetText(kIdInterval, "0"); }, kPatternNotValid, kIdInterval},
      {"Weekly with no day", kWeeklyRule,
       [](Dialog& d) {
         // No click handler is called, so the refusal must come from reading the boxes during
         // validation. With no single box at fault, the focus goes to the first one, Sunday.
         for (const int box : kDayBoxes) d.page(kWeekly).SetChecked(box, false);
       },
       kPatternNotValid, kDayBoxes[0]},
      {"Monthly 40", kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1",
       [](Dialog& d) { d.page(kMonthly).SetText(kIdMonthDays, "40"); }, kPatternNotValid, kIdMonthDays},
      {"Monthly 1 ,15", kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1",
       [](Dialog& d) { d.page(kMonthly).SetText(kIdMonthDays, "1 ,15"); }, kPatternNotValid, kIdMonthDays},
      {"Monthly 10-5", kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1",
       [](Dialog& d) { d.page(kMonthly).SetText(kIdMonthDays, "10-5"); }, kPatternNotValid, kIdMonthDays},
      {"Yearly 367", kStart + "RRULE:FREQ=YEARLY;INTERVAL=1",
       [](Dialog& d) { d.page(kYearly).SetText(kIdYearDays, "367"); }, kPatternNotValid, kIdYearDays},
      {"Yearly month 13 before day 400", kStart + "RRULE:FREQ=YEARLY;INTERVAL=1",
       [](Dialog& d) {
         // Both fields are out of range. Months are checked first and validation stops there, so
         // one message appears and the focus is on the months.
         d.page(kYearly).SetText(kIdMonths, "13");
         d.page(kYearly).SetText(kIdYearDays, "400");
       },
       kPatternNotValid, kIdMonths},
  };
  for (const Refusal& c : cases) {
    Dialog d(c.rule);
    c.edit(d);
    EXPECT_FALSE(d.form.Validate()) << c.name;
    // Comparing the whole text also proves that a refusal reports a single message.
    EXPECT_EQ(d.Messages(), std::string(c.message) + ";") << c.name;
    EXPECT_EQ(d.LastFocus(), c.focus) << c.name;
  }
}

TEST(ScheduleFormTest, PagesStoreWhatTheirControlsSay) {
  // Has times but no days, so any BYDAY or BYMONTHDAY in a result comes from the edit.
  const std::string monthly = kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYHOUR=8;BYMINUTE=30";
  const std::string times = ";BYHOUR=8;BYMINUTE=30";
  // Returns an edit that picks a numbered day. Ordinal 4 stands for the last one (-1), and kinds 1
  // and 8 for WKD and FR, so on_the(4, 8) gives -1FR.
  const auto on_the = [](int ordinal, int kind) {
    // Captures by copy because the edit runs after on_the has returned and its parameters are
    // gone.
    return [=](Dialog& d) {
      d.page(kMonthly).SetChoice(kIdOrdinal, ordinal);
      // Opening comes after the ordinal is set, so the handler must leave a choice that is already
      // made.
      d.form.page(kMonthly)->ListOpened(kIdOrdinal);
      d.page(kMonthly).SetChoice(kIdDayKind, kind);
    };
  };
  // The text is stored as typed: "1, 15" keeps its blank in BYMONTHDAY, whereas "1 ,15", with the
  // blank before the comma, is among the refusals.
  const auto month_days = [](const char* text) {
    return [=](Dialog& d) {
      d.page(kMonthly).SetText(kIdMonthDays, text);
      d.form.page(kMonthly)->Typed(kIdMonthDays);
    };
  };
  // In the weekly case DTSTART is a Monday and kNow a Tuesday, so the expected TU shows that the
  // default day comes from now and not from the start. Day 366 is the highest one accepted; 367 is
  // refused above.
  const RoundTrip cases[] = {
      {"last Friday", monthly, on_the(4, 8), kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=-1FR" + times},
      {"second working week", monthly, on_the(1, 1), kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=2WKD" + times},
      {"1,15", monthly, month_days("1,15"), kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=1,15" + times},
      {"1, 15", monthly, month_days("1, 15"), kStart + "RRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=1, 15" + times},
      {"Yearly 366", kStart + "RRULE:FREQ=YEARLY;INTERVAL=1;BYHOUR=8;BYMINUTE=30",
       [](Dialog& d) { d.page(kYearly).SetText(kIdYearDays, "366"); },
       kStart + "RRULE:FREQ=YEARLY;INTERVAL=1;BYYEARDAY=366" + times},
      {"Weekly loads today's box for a rule with no day", kStart + "RRULE:FREQ=WEEKLY;INTERVAL=1;BYHOUR=8;BYMINUTE=30",
       nullptr, kStart + "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=TU" + times},
  };
  for (const RoundTrip& c : cases) Check(c);
}

TEST(ScheduleFormTest, FrequencyAndUntilControls) {
  Dialog d(kWeeklyRule);
  EXPECT_TRUE(d.dialog.Checked(kIdWeekly));
  EXPECT_TRUE(d.dialog.shown[kPageIds[kWeekly]]);
  EXPECT_TRUE(d.dialog.Checked(kIdEndAfter));
  EXPECT_EQ(d.dialog.Text(kIdCount), "10");
  EXPECT_FALSE(d.dialog.Checked(kIdEndBy));
  // The until value itself defaults to now, but its fields stay empty while End by is off.
  EXPECT_EQ(d.dialog.Text(kIdUntilDate), "");
  EXPECT_EQ(d.dialog.Text(kIdStartTime), "08:30:00 AM");
  EXPECT_EQ(d.dialog.Selected(kIdHours), std::vector<int>{8});
  // Hourly hides the Weekly page and the hour list but leaves the end of the repeat usable.
  d.form.SelectFrequency(kHourly);
  EXPECT_FALSE(d.dialog.Checked(kIdWeekly));
  EXPECT_FALSE(d.dialog.shown[kPageIds[kWeekly]]);
  EXPECT_FALSE(d.dialog.shown[kIdHours]);
  EXPECT_TRUE(d.dialog.enabled[kIdCount]);
  d.form.SelectFrequency(kNever);
  // A rule that does not repeat has no end, so all five end controls are disabled.
  for (const int id : {kIdEndAfter, kIdCount, kIdEndBy, kIdUntilDate, kIdUntilTime}) EXPECT_FALSE(d.dialog.enabled[id]);
  EXPECT_FALSE(d.dialog.Checked(kIdEndAfter));
  EXPECT_EQ(d.dialog.Text(kIdCount), "");
  // The stored flag is cleared along with the control's text.
  EXPECT_FALSE(d.form.values().count_set);

  Dialog typing(kStart + "RRULE:FREQ=DAILY;INTERVAL=1");
  typing.dialog.SetText(kIdCount, "4");
  // Typing a count checks End after by itself, and emptying the field unchecks it again.
  typing.form.UntilTyped(kIdCount);
  EXPECT_TRUE(typing.dialog.Checked(kIdEndAfter));
  typing.dialog.SetText(kIdCount, "");
  typing.form.UntilTyped(kIdCount);
  EXPECT_FALSE(typing.dialog.Checked(kIdEndAfter));
}

TEST(ScheduleFormTest, ListItems) {
  // Numbers are right-aligned to three characters so that the items line up. Hour 0 is 12 AM and
  // hour 12 is 12 PM.
  EXPECT_EQ(HourItemText(0), " 12 AM");
  EXPECT_EQ(HourItemText(1), "  1 AM");
  EXPECT_EQ(HourItemText(12), " 12 PM");
  EXPECT_EQ(HourItemText(23), " 11 PM");
  EXPECT_EQ(MinuteItemText(0), "  0");
  EXPECT_EQ(MinuteItemText(59), " 59");
}

// Random settings of every page: each rule built must be one the schedule takes.
TEST(ScheduleFormTest, EveryRuleBuiltIsValid) {
  // The fixed seed makes a failing run repeatable; the run number in the message tells which one
  // it was.
  std::mt19937 random(4321);
  // Gives 0 to n - 1. The arithmetic is unsigned, and n must not be 0.
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const month_days[] = {"", "1", "1,15", "28-31", "31"};
  const char* const months[] = {"", "2", "1-12", "6,12"};
  const char* const year_days[] = {"", "1", "60-70", "366"};
  for (int run = 0; run < 300; ++run) {
    // The rule has no recurrence, so each run starts at Never and the settings come from the picks
    // below.
    Dialog d(kStart);
    const int choice = 1 + pick(5);
    d.form.SelectFrequency(choice);
    FakeControls& page = d.page(choice);
    if (choice == kHourly) {
      // The fixed last second keeps the period above zero even when hours and minutes are both 0,
      // since 00:00:00 is refused.
      page.SetText(kIdInterval, std::to_string(pick(24)) + ":" + std::to_string(pick(60)) + ":01");
    } else {
      // Starts from 1 because an interval of 0 is refused.
      page.SetText(kIdInterval, std::to_string(1 + pick(12)));
      for (const int box : kDayBoxes) page.SetChecked(box, pick(3) == 0);
      // The draw above may leave all seven boxes clear, which the Weekly page refuses, so one is
      // set for certain.
      if (choice == kWeekly) page.SetChecked(kDayBoxes[pick(7)], true);
      // The texts in these tables all lie within the accepted ranges; bad ones belong to the
      // refusal cases.
      page.SetText(kIdMonthDays, month_days[pick(5)]);
      if (choice == kMonthly && pick(2)) {
        // The box and lists are set without their handlers, so the page has to read them when it
        // validates.
        page.SetChecked(kIdOnThe, true);
        page.SetChoice(kIdOrdinal, pick(5));
        page.SetChoice(kIdDayKind, pick(10));
      }
      if (choice == kYearly) {
        page.SetText(kIdMonths, months[pick(4)]);
        page.SetText(kIdYearDays, year_days[pick(4)]);
      }
      std::vector<int> hours, minutes;
      // Takes each hour with a chance of one in six, so the list may also be empty.
      for (int h = 0; h < 24; ++h)
        if (pick(6) == 0) hours.push_back(h);
      // Minute 0 is in every list; each further one follows by a new random step of 1 to 20.
      for (int m = 0; m < 60; m += 1 + pick(20)) minutes.push_back(m);
      d.dialog.SetSelected(kIdHours, hours);
      d.dialog.SetSelected(kIdMinutes, minutes);
    }
    if (pick(2)) {
      // May be 0, which is accepted and writes no COUNT.
      d.dialog.SetText(kIdCount, std::to_string(pick(50)));
      d.form.UntilTyped(kIdCount);
    }
    const std::string rule = d.Ok();
    // Stops the test on a refusal, since the checks below need a rule text.
    ASSERT_FALSE(rule.empty()) << run << ": " << d.Messages();
    // Drops the DTSTART line: ValidateRRule gets the text from RRULE on, while Initialize below
    // gets both lines.
    const std::string rrule = rule.substr(rule.find('\n') + 1);
    EXPECT_EQ(ValidateRRule(rrule.c_str()), 1) << rule;
    // A new object for each rule, so nothing carries over from the run before.
    Schedule schedule;
    EXPECT_EQ(schedule.Initialize(rule.c_str()), 1) << rule;
  }
}

}  // namespace
