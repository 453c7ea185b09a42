// What the script function ScheduleScript needs of the service's script
// scheduler: a new row of the schedule.
#pragma once

#include <cstdint>

namespace tovra {

class ScheduleTarget {
 public:
  // start_utc is a script time int (100-nanosecond units since 1601, UTC);
  // recurrence is empty or an "RRULE:" text. 1 added, -1 refused (a
  // recurrence that does not validate), 0 not stored (no database, a write
  // that failed).
  virtual int AddSchedule(const char* script_path, const char* init, std::int64_t start_utc,
                          const char* recurrence) = 0;

 protected:
  ~ScheduleTarget() = default;
};

}  // namespace tovra
