// ScriptScheduler: runs scripts at the times of the rules in the schedule
// database (service/schedule_database.h). Its one thread opens the database,
// loads every row into an entry, runs the fire pass (service/fire_pass.h)
// and waits for the next wake, the update event or the stop event:
//
//   ScriptScheduler scheduler(host.Engine(), logger);  // events made, no thread
//   scheduler.StartThread();
//   host.SetScheduler(&scheduler);                     // ScheduleScript reaches it
//   ...
//   host.SetScheduler(nullptr);
//   scheduler.Stop();                                  // or its destructor
//
// - "ZQ_EVENT_ScriptSchedulerUpdate" (named, auto-reset) makes the thread
//   reopen the database and reload every row; other programs set it after
//   changing the table. Missed occurrences more than a minute back are not
//   run.
// - The stop event ends the thread between passes; Stop and the destructor
//   set it and join the thread, which never waits for a script (the engine
//   only queues them).
// - The table's bounds (schedule_database.h) are logged once each, with
//   the row concerned: a row that cannot be read, which the fire pass then
//   deletes, and the first row past the most that are loaded.
// - A thread that cannot open the database logs why and ends; AddSchedule
//   then stores nothing and answers 0, as for a write that fails. While the
//   thread is still opening it, AddSchedule waits for the outcome.
// - The database object is shared by the thread and AddSchedule (script
//   threads) under one lock; the entries belong to the thread alone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "component/logger.h"
#include "platform/named_event.h"
#include "platform/oledatetime.h"
#include "platform/wait.h"
#include "service/engine_reference.h"
#include "service/fire_pass.h"
#include "service/schedule_database.h"
#include "service/schedule_target.h"

namespace tovra {

inline constexpr const char* kSchedulerUpdateEventName = "ZQ_EVENT_ScriptSchedulerUpdate";

class ScriptScheduler final : public ScheduleTarget {
 public:
  // Both events are made here; the engine and the logger outlive the object.
  ScriptScheduler(EngineReference& engine, ILogger& logger);
  ~ScriptScheduler();
  ScriptScheduler(const ScriptScheduler&) = delete;
  ScriptScheduler& operator=(const ScriptScheduler&) = delete;

  // 0 when the thread started (or runs already).
  int StartThread();
  // 1 when a thread exists and its stop event was set, else 0.
  int SignalStop();
  // Signals the stop and waits until the thread has ended.
  void Stop();

  // A new row: ScheduleInfo is "DTSTART:" with the local date-time of
  // start_utc ("DTSTART:%4.4d%2.2d%2.2dT%2.2d%2.2d%2.2d\n") followed by the
  // recurrence text, if any. 1 stored (the update event is set), -1 refused
  // (null texts, a recurrence that does not validate, a start that has no
  // local date-time), 0 not stored (no database, a write that failed;
  // logged).
  int AddSchedule(const char* script_path, const char* init, std::int64_t start_utc,
                  const char* recurrence) override;

 private:
  void ThreadMain();
  bool OpenDatabase();
  void Reload();
  void Fire();
  void LogError(const std::string& text);
  void SetOpening(bool opening);

  EngineReference& engine_;
  ILogger& logger_;
  const std::chrono::seconds lateness_ = kScheduleLateness;
  Event stop_{false};
  std::shared_ptr<NamedEvent> update_;
  OleDateTime next_wake_;
  std::thread thread_;
  std::vector<ScheduleEntry> entries_;  // the thread's alone
  bool reloaded_ = false;               // the first reload needs no reopen
  // What the table's bounds have logged already, so that each is logged
  // once: the first row past the most loaded, and the unreadable rows.
  std::int64_t logged_left_out_ = -1;
  std::set<std::int64_t> logged_unreadable_;

  std::mutex lock_;  // guards database_ and opening_
  std::unique_ptr<ScheduleDatabase> database_;
  bool opening_ = false;  // the thread has started and not yet tried to open
  std::condition_variable opened_;
};

// The local date-time now, to the second.
OleDateTime LocalNow();

}  // namespace tovra
