/*
 * Moves the rule between values_ and the dialog's controls, leaving each frequency's own controls
 * to its page. InitDialog must run first: it readies the pages and shows the loaded values. From
 * then on the handlers keep the frequency and the two Until flags in values_ current, while the
 * other edits stay in the controls until Validate reads them. Validate rebuilds the values from
 * empty, so they are complete only once it returns true.
 */
#include "schedule/dialog/model/schedule_form.h"

#include <algorithm>
#include <cstdio>

#include "schedule/dialog/model/schedule_ids.h"
#include "schedule/number_lists.h"
#include "schedule/rule_parser.h"

namespace tovra {

namespace {

constexpr int kUntilControls[] = {kIdEndAfter, kIdCount, kIdEndBy, kIdUntilDate, kIdUntilTime};

// Times are shown and read in English whatever the locale.
locale_t CLocale() {
  // Created on first use and shared by later calls for the life of the process.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c;
}

// The items of a list of that many that values name, ascending, each once:
// values past the list select none.
std::vector<int> ListItems(std::vector<int> values, int items) {
  std::erase_if(values, [items](int v) { return v < 0 || v >= items; });
  // unique drops only neighbouring duplicates, hence the sort first: 9, 25, 9, 3 in a list of 24
  // becomes 3, 9.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

std::vector<int> ListItems(const std::string& text, int items) {
  return ListItems(NumberListValues(text, static_cast<std::size_t>(items)), items);
}

// Joins the day of one value with the clock of the other, since the dialog edits them in separate
// controls.
OleDateTime At(const OleDateTime& date, const OleDateTime& time) {
  return OleDateTime(date.Year(), date.Month(), date.Day(), time.Hour(), time.Minute(), time.Second());
}

}  // namespace

std::string HourItemText(int hour) {
  char text[16];
  // Hours 0 and 12 both show as 12, and 13 as 1; the suffix tells the halves of the day apart.
  const int shown = hour % 12 == 0 ? 12 : hour % 12;
  std::snprintf(text, sizeof text, " %2d %s", shown, hour < 12 ? "AM" : "PM");
  return text;
}

std::string MinuteItemText(int minute) {
  char text[16];
  std::snprintf(text, sizeof text, " %2d", minute);
  return text;
}

// The dialog and page surfaces are held by reference, so they must outlive the form, and no page
// pointer may be null. The order of the pages is fixed by page(), which finds them by frequency
// choice.
ScheduleForm::ScheduleForm(DialogControls& dialog, const std::array<DialogControls*, 5>& pages, OleDateTime now)
    : dialog_(dialog), values_(now) {
  pages_[0] = std::make_unique<HourlyPage>(*pages[0]);
  pages_[1] = std::make_unique<DailyPage>(*pages[1]);
  pages_[2] = std::make_unique<WeeklyPage>(*pages[2], now.DayOfWeek());
  pages_[3] = std::make_unique<MonthlyPage>(*pages[3]);
  pages_[4] = std::make_unique<YearlyPage>(*pages[4]);
}

SchedulePage* ScheduleForm::page(int choice) {
  // Never has no slot in the array, so each choice sits one place lower: Hourly, choice 1, is at
  // index 0.
  return choice >= kHourly && choice <= kYearly ? pages_[static_cast<std::size_t>(choice - 1)].get() : nullptr;
}

void ScheduleForm::InitDialog() {
  // Init comes before any LoadFrom, because the Monthly page's Init resets the lists that its
  // LoadFrom may set.
  for (auto& p : pages_) p->Init();
  dialog_.SetDate(kIdStartDate, values_.start);
  dialog_.SetText(kIdStartTime, values_.start.Format(kTimeFormat, CLocale()));
  for (auto& p : pages_) p->LoadFrom(values_);
  // The start time fills in only when the rule names neither hours nor minutes; if it names one of
  // them, both lists come from the rule.
  if (values_.by_hour.empty() && values_.by_minute.empty()) {
    dialog_.SetSelected(kIdHours, {values_.start.Hour()});
    dialog_.SetSelected(kIdMinutes, {values_.start.Minute()});
  } else {
    dialog_.SetSelected(kIdHours, ListItems(values_.by_hour, 24));
    dialog_.SetSelected(kIdMinutes, ListItems(values_.by_minute, 60));
  }
  const int choice = values_.frequency;
  // SelectFrequency uses the current frequency as an index into the buttons and pages to switch
  // off. Starting from Never keeps that index valid even when the loaded choice is out of range,
  // and leaves no page to hide.
  values_.frequency = kNever;
  SelectFrequency(choice >= kNever && choice <= kYearly ? choice : kNever);
  // These follow SelectFrequency because its EnableUntil drops both limits for Never; the flags
  // read here are already settled.
  dialog_.SetChecked(kIdEndAfter, values_.count_set);
  dialog_.SetChecked(kIdEndBy, values_.until_set);
  dialog_.SetText(kIdCount, values_.count_set ? std::to_string(values_.count) : "");
  if (values_.until_set) {
    dialog_.SetDate(kIdUntilDate, values_.until);
    dialog_.SetText(kIdUntilTime, values_.until.Format(kTimeFormat, CLocale()));
  } else {
    dialog_.SetText(kIdUntilDate, "");
    dialog_.SetText(kIdUntilTime, "");
  }
}

void ScheduleForm::SelectFrequency(int choice) {
  if (choice < kNever || choice > kYearly) return;
  const int old = values_.frequency;
  // The old choice is switched off before the new one is switched on, so picking the current
  // frequency again still ends with its button checked and its page shown.
  dialog_.SetChecked(kFrequencyButtons[old], false);
  if (old != kNever) dialog_.Show(kPageIds[old], false);
  values_.frequency = choice;
  dialog_.SetChecked(kFrequencyButtons[choice], true);
  if (choice != kNever) dialog_.Show(kPageIds[choice], true);
  const bool times = choice >= kDaily;
  for (const int id : {kIdHoursLabel, kIdHours, kIdMinutesLabel, kIdMinutes}) dialog_.Show(id, times);
  if (SchedulePage* p = page(choice)) {
    // Validate zeroes the interval and the Hourly page never sets it, so it can be 0 here; the
    // pages that show an interval accept only 1 or more.
    if (values_.interval < 1) values_.interval = 1;
    p->LoadFrom(values_);
  }
  EnableUntil();
}

// Brings the Until controls in line with the flags. Never clears both flags, and a cleared flag
// empties its edits, so unchecking a box also discards what was typed beside it.
void ScheduleForm::EnableUntil() {
  const bool enabled = values_.frequency != kNever;
  for (const int id : kUntilControls) dialog_.Enable(id, enabled);
  if (!enabled) {
    values_.count_set = false;
    values_.until_set = false;
    dialog_.SetChecked(kIdEndAfter, false);
    dialog_.SetChecked(kIdEndBy, false);
  }
  if (!values_.count_set) dialog_.SetText(kIdCount, "");
  if (!values_.until_set) {
    dialog_.SetText(kIdUntilDate, "");
    dialog_.SetText(kIdUntilTime, "");
  }
}

void ScheduleForm::UntilBoxClicked(int id) {
  // Each box changes its own flag alone, so a count and an end date can both be set.
  if (id == kIdEndAfter) values_.count_set = dialog_.Checked(kIdEndAfter);
  if (id == kIdEndBy) values_.until_set = dialog_.Checked(kIdEndBy);
  EnableUntil();
}

void ScheduleForm::UntilTyped(int id) {
  if (id == kIdCount) {
    values_.count_set = !dialog_.Text(kIdCount).empty();
    dialog_.SetChecked(kIdEndAfter, values_.count_set);
  } else if (id == kIdUntilDate || id == kIdUntilTime) {
    // End by stays checked while either edit holds something, so that OK
    // tells the operator which one is missing rather than dropping UNTIL.
    values_.until_set = !dialog_.Text(kIdUntilDate).empty() || !dialog_.Text(kIdUntilTime).empty();
    dialog_.SetChecked(kIdEndBy, values_.until_set);
  }
}

bool ScheduleForm::Validate() {
  values_.interval = 0;
  values_.period = std::chrono::seconds(0);
  values_.count = 0;
  // A page stores only the fields it has controls for. Clearing them all first keeps, for example,
  // the months of a Yearly rule out of a rule switched to Monthly.
  for (std::string* text : {&values_.by_day, &values_.by_month, &values_.by_month_day, &values_.by_year_day,
                            &values_.by_hour, &values_.by_minute})
    text->clear();
  // Returns false so that a failed check can report and leave in one statement; the first
  // offending control ends the checks.
  const auto refuse = [this](const char* message, int id) {
    dialog_.Message(message);
    dialog_.Focus(id);
    return false;
  };
  OleDateTime date, time;
  if (!date.ParseDateTime(dialog_.Text(kIdStartDate).c_str(), OleDateTime::ParseMode::DateOnly))
    return refuse(kStartNotValid, kIdStartDate);
  if (!time.ParseDateTime(dialog_.Text(kIdStartTime).c_str(), OleDateTime::ParseMode::TimeOnly))
    return refuse(kInvalidStartingTime, kIdStartTime);
  values_.start = At(date, time);
  // Never has no page and skips this whole step.
  if (SchedulePage* p = page(values_.frequency)) {
    if (!p->SaveTo(values_)) return false;
    // The hours and minutes lists are hidden for Hourly, so their selection is not read and both
    // fields stay empty.
    if (values_.frequency != kHourly) {
      values_.by_hour = NumberListText(ListItems(dialog_.Selected(kIdHours), 24));
      values_.by_minute = NumberListText(ListItems(dialog_.Selected(kIdMinutes), 60));
    }
  }
  if (values_.count_set) {
    const std::string count = dialog_.Text(kIdCount);
    values_.count = ReadInt(count);
    if (count.empty() || values_.count < 0) return refuse(kPatternNotValid, kIdCount);
  }
  if (values_.until_set) {
    // date and time can be reused because the start has already been put together from them. Both
    // until edits must be filled: a date without a time is refused at the time edit.
    const std::string until_date = dialog_.Text(kIdUntilDate), until_time = dialog_.Text(kIdUntilTime);
    if (until_date.empty() || !date.ParseDateTime(until_date.c_str(), OleDateTime::ParseMode::DateOnly))
      return refuse(kPatternNotValid, kIdUntilDate);
    if (until_time.empty() || !time.ParseDateTime(until_time.c_str(), OleDateTime::ParseMode::TimeOnly))
      return refuse("The recurrence pattern is not valid", kIdUntilTime);
    values_.until = At(date, time);
  }
  return true;
}

}  // namespace tovra
