/*
 * Steps loaded schedules against a given time and collects the scripts to start, the rows to
 * delete and the next wake.
 */
#include "service/fire_pass.h"

#include <utility>

namespace tovra {

ScheduleEntry::ScheduleEntry(ScheduleRow loaded) : row(std::move(loaded)) {
  // A rule that does not initialise leaves the schedule inactive, and the
  // pass deletes the row.
  if (row.readable) schedule.Initialize(row.schedule_info.c_str());
}

FireOutcome FirePass(std::vector<ScheduleEntry>& entries, const OleDateTime& now, std::chrono::seconds lateness) {
  FireOutcome out;
  const OleDateTime earliest = now - lateness;
  OleDateTime horizon = now + kScheduleHorizon;
  // Going backwards, an erase shifts only entries already visited, so none is skipped.
  for (std::size_t i = entries.size(); i-- > 0;) {
    ScheduleEntry& entry = entries[i];
    OleDateTime t;
    if (entry.schedule.Current(&t) == SCHEDULE_ACTIVE) {
      if (t < earliest) {
        t = earliest;
        entry.schedule.IncrementTo(&t);
      }
      // An occurrence exactly at now is not yet due and sets the next wake instead.
      if (t < now) {
        out.runs.push_back({entry.row.id, entry.row.script_path, entry.row.script_init});
        entry.schedule.Increment(&t);
      }
    }
    // Checked after stepping, so an entry that just ran its last occurrence is in both runs and
    // deletions.
    if (entry.schedule.GetStatus() != SCHEDULE_ACTIVE) {
      out.deletions.push_back(entry.row.id);
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (entry.schedule.Current(&t) == SCHEDULE_ACTIVE && t < horizon) {
      horizon = t;
    }
  }
  out.next_wake = horizon;
  return out;
}

// The day difference carries the wait over midnight: from 23:59:58 to 00:00:03 is 86400 + 3 -
// 86398 = 5 seconds, so 5000. A wake already past gives 1000.
std::int64_t WaitMilliseconds(const OleDateTime& now, const OleDateTime& next_wake) {
  const std::int64_t seconds = (next_wake.DayCount() - now.DayCount()) * 86400 +
                               (next_wake.Hour() * 3600 + next_wake.Minute() * 60 + next_wake.Second()) -
                               (now.Hour() * 3600 + now.Minute() * 60 + now.Second());
  return seconds <= 1 ? 1000 : seconds * 1000;
}

}  // namespace tovra
