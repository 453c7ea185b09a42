/*
 * Starts scripts when their schedule rows fall due. The thread turns rows into entries, fires
 * those that are due and sleeps until the next wake time or an event. AddSchedule never touches
 * the entries: it writes a row and sets the update event, and the reload that follows brings the
 * row in. StartThread raises opening_ and ThreadMain lowers it once the open has been tried, which
 * is what AddSchedule waits on.
 */
#include "service/script_scheduler.h"

#include <cstdio>
#include <new>
#include <string>
#include <system_error>

#include "schedule/schedule.h"
#include "script/builtins/script_time.h"

namespace tovra {

OleDateTime LocalNow() {
  TimeParts p;
  // A clock value that does not convert gives the null date, not one built from unfilled parts.
  if (!FileTimeToParts(CurrentFileTime(), true, p)) return OleDateTime::Null();
  return OleDateTime(static_cast<int>(p.year), static_cast<int>(p.month), static_cast<int>(p.day),
                     static_cast<int>(p.hour), static_cast<int>(p.minute), static_cast<int>(p.second));
}

ScriptScheduler::ScriptScheduler(EngineReference& engine, ILogger& logger)
    : engine_(engine), logger_(logger), update_(NamedEvent::Create(kSchedulerUpdateEventName, false)),
      next_wake_(LocalNow()) {}

ScriptScheduler::~ScriptScheduler() { Stop(); }

int ScriptScheduler::StartThread() {
  if (thread_.joinable()) return 0;
  // Raised before the thread exists, so an AddSchedule that comes right after StartThread waits
  // for the database instead of finding none.
  SetOpening(true);
  try {
    thread_ = std::thread([this] { ThreadMain(); });
  } catch (const std::system_error&) {
    // No thread is left to lower the flag; still raised, it would keep AddSchedule waiting for
    // ever.
    SetOpening(false);
    return -1;
  }
  return 0;
}

void ScriptScheduler::SetOpening(bool opening) {
  {
    std::lock_guard lock(lock_);
    opening_ = opening;
  }
  if (!opening) opened_.notify_all();
}

int ScriptScheduler::SignalStop() {
  // A thread that ended by itself because the database did not open is still joinable, so Stop
  // joins it too. After the join this answers 0, and a second Stop does nothing.
  if (!thread_.joinable()) return 0;
  stop_.Set();
  return 1;
}

void ScriptScheduler::Stop() {
  if (SignalStop()) thread_.join();
}

void ScriptScheduler::LogError(const std::string& text) {
  logger_.Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_ERROR, 10, text.c_str());
}

bool ScriptScheduler::OpenDatabase() {
  std::string error;
  if (database_->Open(error) == 0) return true;
  LogError("Failed to open Script Scheduler database: " + error);
  return false;
}

void ScriptScheduler::ThreadMain() {
  bool opened = false;
  {
    std::lock_guard lock(lock_);
    database_.reset(new (std::nothrow) ScheduleDatabase);
    if (database_)
      opened = OpenDatabase();
    else
      logger_.Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_SCHEDULER_NO_MEMORY, 10, nullptr);
  }
  SetOpening(false);
  if (!opened) return;
  Reload();
  for (;;) {
    Fire();
    // The answer is the index in the list: 0 is the stop event, 1 the update event. After a
    // timeout neither test matches and the loop goes back to Fire.
    const int woke = WaitAny({&stop_, update_.get()}, WaitMilliseconds(LocalNow(), next_wake_));
    if (woke == 0) break;
    if (woke == 1) Reload();
  }
  // Reset under the lock, so an AddSchedule that comes later sees a null pointer and answers 0.
  std::lock_guard lock(lock_);
  database_.reset();
}

void ScriptScheduler::Reload() {
  entries_.clear();
  std::vector<ScheduleRow> rows;
  std::int64_t left_out = -1;
  {
    std::lock_guard lock(lock_);
    // Reopened from the second reload on, so that the rows other programs
    // wrote are seen; a failure leaves no entries until the next update.
    if (reloaded_) {
      database_->Close();
      if (!OpenDatabase()) return;
    }
    reloaded_ = true;
    database_->LoadAll(rows, &left_out);
  }
  if (left_out != -1 && left_out != logged_left_out_) {
    LogError("Script Scheduler loads at most " + std::to_string(kMaxScheduleRows) + " rows: the rows from ID " +
             std::to_string(left_out) + " on are not loaded.");
  }
  // Stored even when it is -1: a table that fits again and later overflows at the same row is
  // logged anew.
  logged_left_out_ = left_out;
  entries_.reserve(rows.size());
  for (ScheduleRow& row : rows) {
    // The insert succeeds only the first time an ID is seen, which limits the log to one line per
    // row. The unreadable row still becomes an entry, as the fire pass has to see it to delete it.
    if (!row.readable && logged_unreadable_.insert(row.id).second) {
      LogError("Script Scheduler row " + std::to_string(row.id) + " cannot be read and is deleted: " + row.problem);
    }
    entries_.emplace_back(std::move(row));
  }
}

void ScriptScheduler::Fire() {
  FireOutcome out = FirePass(entries_, LocalNow(), lateness_);
  next_wake_ = out.next_wake;
  for (const ScriptStart& run : out.runs)
    if (EngineUse engine = engine_.Acquire()) engine->RunScript(run.path.c_str(), run.init.c_str());
  if (out.deletions.empty()) return;
  // Taken only after the scripts are handed to the engine, so those calls do not hold up
  // AddSchedule. The pointer is not null here, since this thread alone resets it, after its loop.
  std::lock_guard lock(lock_);
  for (std::int64_t id : out.deletions) database_->DeleteRow(id);
}

int ScriptScheduler::AddSchedule(const char* script_path, const char* init, std::int64_t start_utc,
                                 const char* recurrence) {
  // One null text is accepted and stored as empty; only two are refused.
  if (!script_path && !init) return -1;
  TimeParts local;
  if (!FileTimeToParts(start_utc, true, local)) return -1;
  const bool recurring = recurrence && *recurrence;
  if (recurring && !ValidateRRule(recurrence)) return -1;
  char start[64];
  // 5 March 2024, 09:07:00 local time gives "DTSTART:20240305T090700" and a newline, so the
  // recurrence begins on a line of its own.
  std::snprintf(start, sizeof start, "DTSTART:%4.4d%2.2d%2.2dT%2.2d%2.2d%2.2d\n", static_cast<int>(local.year),
                static_cast<int>(local.month), static_cast<int>(local.day), static_cast<int>(local.hour),
                static_cast<int>(local.minute), static_cast<int>(local.second));
  ScheduleRow row;
  row.schedule_info = std::string(start) + (recurring ? recurrence : "");
  row.script_path = script_path ? script_path : "";
  row.script_init = init ? init : "";
  // This text is logged when database_ is null and AddRow is therefore not called.
  std::string error = "The scheduler has no database.";
  bool stored = false;
  {
    std::unique_lock lock(lock_);
    // A row handed over while the thread is still opening the database
    // waits for it rather than being lost.
    opened_.wait(lock, [this] { return !opening_; });
    stored = database_ && database_->AddRow(row, error);
  }
  if (!stored) {
    LogError("Failed to store a Script Scheduler row: " + error);
    return 0;
  }
  // Set once the lock is released, so the woken thread does not run straight into it when it
  // reloads.
  if (update_) update_->Set();
  return 1;
}

}  // namespace tovra
