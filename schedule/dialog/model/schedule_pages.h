// The frequency pages of the rule dialog without Qt: what each shows of the
// dialog's values (LoadFrom), how it checks its controls and stores them
// back on OK (SaveTo, false with message 107 and the focus on the offending
// control), and what its controls do to each other.
//
// Two things a page cannot show are kept as loaded: an Hourly period of a day
// or more (shown in whole hours, "36:00:00") while the operator leaves the
// period as loaded, and a Monthly numbered day other than 1 to 4 and -1
// ("5FR") until the operator changes the day choice itself (" on the" or its
// lists); the other controls of the page leave it alone.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "schedule/dialog/model/dialog_controls.h"
#include "schedule/dialog/model/schedule_values.h"

namespace tovra {

class SchedulePage {
 public:
  explicit SchedulePage(DialogControls& controls) : controls_(controls) {}
  virtual ~SchedulePage() = default;

  // Once, when the dialog is made.
  virtual void Init() {}
  void SetFirstFocus() { controls_.Focus(first_control()); }
  bool IsLastControl(int id) const { return id == last_control(); }
  virtual int first_control() const;
  virtual int last_control() const = 0;

  virtual void LoadFrom(const ScheduleValues& values) = 0;
  virtual bool SaveTo(ScheduleValues& values) = 0;

  // The operator clicked a box, typed in an edit, opened a drop-down list.
  virtual void Clicked(int) {}
  virtual void Typed(int) {}
  virtual void ListOpened(int) {}

 protected:
  void LoadInterval(const ScheduleValues& values);
  bool SaveInterval(ScheduleValues& values);
  bool Refuse(int id);
  // The day boxes from the day flags, and "only on" as they are.
  void LoadDayBoxes(const ScheduleValues& values);
  DayFlags DayBoxes() const;
  // A click on a day box or "only on": true when it was one of them.
  bool DayBoxClicked(int id);
  // The note of a numbered day kept as loaded: shown with its day when kept.
  void ShowKeptDay(bool kept, int n, int code);

  DialogControls& controls_;
};

class HourlyPage final : public SchedulePage {
 public:
  using SchedulePage::SchedulePage;
  int last_control() const override;
  void LoadFrom(const ScheduleValues& values) override;
  bool SaveTo(ScheduleValues& values) override;

 private:
  std::string loaded_text_;
  std::chrono::seconds kept_{0};  // a period of a day or more as loaded; 0: none
};

class DailyPage final : public SchedulePage {
 public:
  using SchedulePage::SchedulePage;
  int last_control() const override;
  void LoadFrom(const ScheduleValues& values) override;
  bool SaveTo(ScheduleValues& values) override;
};

class WeeklyPage final : public SchedulePage {
 public:
  // today_weekday: 0-6, the box checked when a rule names no day.
  WeeklyPage(DialogControls& controls, int today_weekday) : SchedulePage(controls), today_(today_weekday) {}
  int last_control() const override;
  void LoadFrom(const ScheduleValues& values) override;
  bool SaveTo(ScheduleValues& values) override;

 private:
  int today_;
};

class MonthlyPage final : public SchedulePage {
 public:
  using SchedulePage::SchedulePage;
  void Init() override;
  int last_control() const override;
  void LoadFrom(const ScheduleValues& values) override;
  bool SaveTo(ScheduleValues& values) override;
  void Clicked(int id) override;
  void Typed(int id) override;
  void ListOpened(int id) override;

 private:
  // The day choice: " on the" and its two lists.
  struct DayChoice {
    bool on_the;
    int ordinal, kind;
    bool operator==(const DayChoice&) const = default;
  };
  DayChoice Chosen() const;

  bool keeps_numbered_ = false;
  bool day_choice_touched_ = false;
  int kept_n_ = 0, kept_code_ = -1;
  DayChoice loaded_{};
};

class YearlyPage final : public SchedulePage {
 public:
  using SchedulePage::SchedulePage;
  int last_control() const override;
  void LoadFrom(const ScheduleValues& values) override;
  bool SaveTo(ScheduleValues& values) override;
  void Clicked(int id) override;
  void Typed(int id) override;

 private:
  // The page has no numbered day of its own: one loaded is kept as it is.
  int kept_n_ = 0, kept_code_ = -1;
};

}  // namespace tovra
