/*
 * Translates between the rule's values and the controls of each frequency page. The base class
 * holds the interval and day box handling that several pages share. LoadFrom also records what its
 * page cannot show, and SaveTo relies on that record, so a page must be loaded before it is saved.
 * SaveTo stops at the first control it refuses, while the click, typing and list handlers change
 * only controls and page state, never the values.
 */
#include "schedule/dialog/model/schedule_pages.h"

#include <algorithm>
#include <cstdio>

#include "schedule/dialog/model/schedule_ids.h"
#include "schedule/number_lists.h"
#include "schedule/rule_parser.h"

namespace tovra {

namespace {

constexpr auto kDay = std::chrono::hours(24);
constexpr int kLastOrdinal = 4;  // "last", n -1

// Hours are not wrapped at 24: 90061 seconds gives 25:01:01.
std::string PeriodText(std::chrono::seconds period) {
  const long long total = period.count();
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

}  // namespace

int SchedulePage::first_control() const { return kIdInterval; }

void SchedulePage::LoadInterval(const ScheduleValues& values) {
  controls_.SetText(kIdInterval, std::to_string(values.interval));
}

bool SchedulePage::SaveInterval(ScheduleValues& values) {
  values.interval = ReadInt(controls_.Text(kIdInterval));
  // Refuse returns false, so an interval below 1 is both reported and failed here.
  return values.interval >= 1 || Refuse(kIdInterval);
}

bool SchedulePage::Refuse(int id) {
  controls_.Message(kPatternNotValid);
  controls_.Focus(id);
  return false;
}

void SchedulePage::LoadDayBoxes(const ScheduleValues& values) {
  for (std::size_t day = 0; day < 7; ++day) controls_.SetChecked(kDayBoxes[day], values.day_flags[day]);
  controls_.SetChecked(kIdOnlyOn, values.AnyDayChecked());
}

DayFlags SchedulePage::DayBoxes() const {
  DayFlags boxes{};
  // The position in kDayBoxes gives the day, from Sunday at 0; the ids themselves are not in
  // ascending order.
  for (std::size_t day = 0; day < 7; ++day) boxes[day] = controls_.Checked(kDayBoxes[day]);
  return boxes;
}

// Keeps "only on" and the day boxes in step. Unchecking it clears all seven days, while checking
// it alone selects none; a click on a day sets it to whether any day remains checked. The result
// lets the pages skip their own handling.
bool SchedulePage::DayBoxClicked(int id) {
  if (id == kIdOnlyOn) {
    if (!controls_.Checked(kIdOnlyOn))
      for (const int box : kDayBoxes) controls_.SetChecked(box, false);
    return true;
  }
  if (std::find(std::begin(kDayBoxes), std::end(kDayBoxes), id) == std::end(kDayBoxes)) return false;
  const DayFlags boxes = DayBoxes();
  controls_.SetChecked(kIdOnlyOn, std::any_of(boxes.begin(), boxes.end(), [](bool b) { return b; }));
  return true;
}

void SchedulePage::ShowKeptDay(bool kept, int n, int code) {
  // The text is built only for a kept day, so callers that hide the note can pass 0 and -1 without
  // a day code being looked up.
  if (kept) controls_.SetText(kIdKeptDay, std::to_string(n) + std::string(DayCodeText(code)) + kKeptDayNote);
  controls_.Show(kIdKeptDay, kept);
}

int HourlyPage::last_control() const { return kIdInterval; }

void HourlyPage::LoadFrom(const ScheduleValues& values) {
  loaded_text_ = PeriodText(values.period);
  // A shorter period needs no keeping, since its text can be read back as a time of day.
  kept_ = values.period >= kDay ? values.period : std::chrono::seconds(0);
  controls_.SetText(kIdInterval, loaded_text_);
}

bool HourlyPage::SaveTo(ScheduleValues& values) {
  const std::string text = controls_.Text(kIdInterval);
  // 36:00:00 left as loaded returns the kept period without parsing. Any other text is read as a
  // time of day, which limits an edited period to less than 24 hours.
  if (kept_.count() > 0 && text == loaded_text_) {
    values.period = kept_;
    return true;
  }
  OleDateTime time;
  if (!time.ParseDateTime(text.c_str(), OleDateTime::ParseMode::TimeOnly)) return Refuse(kIdInterval);
  const auto period =
      std::chrono::hours(time.Hour()) + std::chrono::minutes(time.Minute()) + std::chrono::seconds(time.Second());
  // 00:00:00 parses as a time but would be a period of no length.
  if (period.count() == 0) return Refuse(kIdInterval);
  values.period = period;
  return true;
}

int DailyPage::last_control() const { return kIdInterval; }
void DailyPage::LoadFrom(const ScheduleValues& values) { LoadInterval(values); }
bool DailyPage::SaveTo(ScheduleValues& values) { return SaveInterval(values); }

int WeeklyPage::last_control() const { return kDayBoxes[6]; }

void WeeklyPage::LoadFrom(const ScheduleValues& values) {
  LoadInterval(values);
  for (std::size_t day = 0; day < 7; ++day) controls_.SetChecked(kDayBoxes[day], values.day_flags[day]);
  // Checks only the box; the values stay unchanged until SaveTo reads the boxes and stores today's
  // day with the rest.
  if (!values.AnyDayChecked() && today_ >= 0 && today_ < 7) controls_.SetChecked(kDayBoxes[today_], true);
}

bool WeeklyPage::SaveTo(ScheduleValues& values) {
  if (!SaveInterval(values)) return false;
  // 0 and -1 stand for no numbered day. A weekly rule needs at least one day, so an empty list is
  // refused with the focus on Sunday's box.
  values.by_day = BuildDayList(DayBoxes(), 0, -1);
  return !values.by_day.empty() || Refuse(kDayBoxes[0]);
}

// Gives both lists a definite selection, because LoadFrom sets them only for a numbered day it can
// show.
void MonthlyPage::Init() {
  controls_.SetChoice(kIdOrdinal, 0);
  controls_.SetChoice(kIdDayKind, 0);
}

int MonthlyPage::last_control() const { return kIdDayKind; }

MonthlyPage::DayChoice MonthlyPage::Chosen() const {
  return {controls_.Checked(kIdOnThe), controls_.Choice(kIdOrdinal), controls_.Choice(kIdDayKind)};
}

void MonthlyPage::LoadFrom(const ScheduleValues& values) {
  LoadInterval(values);
  LoadDayBoxes(values);
  const int n = values.numbered_n;
  // The ordinal list has five items, for 1 to 4 and -1; a day such as 5FR fits none of them and is
  // kept aside.
  const bool shown = values.HasNumberedDay() && ((n >= 1 && n <= kLastOrdinal) || n == -1);
  keeps_numbered_ = values.HasNumberedDay() && !shown;
  kept_n_ = values.numbered_n;
  kept_code_ = values.numbered_code;
  if (shown) {
    controls_.SetChoice(kIdOrdinal, n == -1 ? kLastOrdinal : n - 1);
    // The list's items are turned three places from the day codes: code 0 is item 3 and code 7 is
    // item 0. SaveTo turns them back, item 0 giving -3 and then 7.
    controls_.SetChoice(kIdDayKind, (values.numbered_code + 3) % 10);
  }
  controls_.SetChecked(kIdOnThe, shown);
  controls_.SetText(kIdMonthDays, values.by_month_day);
  controls_.SetChecked(kIdOnlyMonthDays, !values.by_month_day.empty());
  // Taken after the controls are set, so that SaveTo compares against the state the operator
  // started from.
  loaded_ = Chosen();
  day_choice_touched_ = false;
  ShowKeptDay(keeps_numbered_, kept_n_, kept_code_);
}

bool MonthlyPage::SaveTo(ScheduleValues& values) {
  if (!SaveInterval(values)) return false;
  int n = 0, code = -1;
  // A list changed from the keyboard reports nothing: the choice itself tells.
  if (keeps_numbered_ && !day_choice_touched_ && Chosen() == loaded_) {
    n = kept_n_;
    code = kept_code_;
  } else if (controls_.Checked(kIdOnThe)) {
    const int ordinal = controls_.Choice(kIdOrdinal);
    // Item 2 becomes 3, and the last item becomes -1.
    n = ordinal == kLastOrdinal ? -1 : ordinal + 1;
    code = controls_.Choice(kIdDayKind) - 3;
    if (code < 0) code += 10;
  }
  values.by_day = BuildDayList(DayBoxes(), n, code);
  // The box is not read: Clicked empties the edit when it is unchecked, so the text alone decides.
  const std::string month_days = controls_.Text(kIdMonthDays);
  if (!ValidateNumberList(month_days, 1, 31)) return Refuse(kIdMonthDays);
  values.by_month_day = month_days;
  return true;
}

void MonthlyPage::Clicked(int id) {
  if (DayBoxClicked(id)) return;
  if (id == kIdOnThe) {
    day_choice_touched_ = true;
    ShowKeptDay(false, 0, -1);  // the day chosen here replaces the kept one
  }
  if (id == kIdOnlyMonthDays && !controls_.Checked(kIdOnlyMonthDays)) controls_.SetText(kIdMonthDays, "");
}

void MonthlyPage::Typed(int id) {
  if (id == kIdMonthDays) controls_.SetChecked(kIdOnlyMonthDays, !controls_.Text(kIdMonthDays).empty());
}

void MonthlyPage::ListOpened(int id) {
  if (id != kIdOrdinal && id != kIdDayKind) return;
  // Opening a list already counts as choosing a day, even if the selection stays the same, and
  // gives up a kept one.
  controls_.SetChecked(kIdOnThe, true);
  day_choice_touched_ = true;
  ShowKeptDay(false, 0, -1);
}

namespace {

// The Yearly page's number edits with their boxes and ranges, in the order they are checked.
struct YearlyList {
  int box, edit, lo, hi;
  // Names the field of the values that the edit fills, so one loop can serve all three lists.
  std::string ScheduleValues::*text;
};
constexpr YearlyList kYearlyLists[] = {
    {kIdOnlyMonths, kIdMonths, 1, 12, &ScheduleValues::by_month},
    {kIdOnlyMonthDays, kIdMonthDays, 1, 31, &ScheduleValues::by_month_day},
    {kIdOnlyYearDays, kIdYearDays, 1, 366, &ScheduleValues::by_year_day},
};

}  // namespace

int YearlyPage::last_control() const { return kDayBoxes[6]; }

void YearlyPage::LoadFrom(const ScheduleValues& values) {
  LoadInterval(values);
  for (const YearlyList& list : kYearlyLists) {
    const std::string& text = values.*list.text;
    controls_.SetText(list.edit, text);
    controls_.SetChecked(list.box, !text.empty());
  }
  LoadDayBoxes(values);
  // Unlike the Monthly page, this keeps a numbered day whatever its number, and resets to 0 and -1
  // when there is none, so nothing remains from an earlier load.
  kept_n_ = values.HasNumberedDay() ? values.numbered_n : 0;
  kept_code_ = values.HasNumberedDay() ? values.numbered_code : -1;
  ShowKeptDay(values.HasNumberedDay(), kept_n_, kept_code_);
}

bool YearlyPage::SaveTo(ScheduleValues& values) {
  if (!SaveInterval(values)) return false;
  for (const YearlyList& list : kYearlyLists) {
    const std::string text = controls_.Text(list.edit);
    // Lists ahead of the refused one are already stored by now; Validate clears them again at the
    // start of the next attempt.
    if (!ValidateNumberList(text, list.lo, list.hi)) return Refuse(list.edit);
    values.*list.text = text;
  }
  // The kept day goes back in alongside the checked boxes, as no control on this page can remove
  // it.
  values.by_day = BuildDayList(DayBoxes(), kept_n_, kept_code_);
  return true;
}

void YearlyPage::Clicked(int id) {
  if (DayBoxClicked(id)) return;
  for (const YearlyList& list : kYearlyLists)
    if (id == list.box && !controls_.Checked(list.box)) controls_.SetText(list.edit, "");
}

// The reverse of Clicked: text checks the box and an emptied edit unchecks it.
void YearlyPage::Typed(int id) {
  for (const YearlyList& list : kYearlyLists)
    if (id == list.edit) controls_.SetChecked(list.box, !controls_.Text(list.edit).empty());
}

}  // namespace tovra
