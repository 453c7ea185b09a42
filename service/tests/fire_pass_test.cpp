/*
 * Runs the scheduler's decision step on made-up rows and a given time, without a database, a clock
 * or a script engine. Load turns rows into schedule entries, FirePass returns what to start, what
 * to delete and when to wake, and changes the entries in place, which Remaining then reads back.
 * WaitMilliseconds turns the wake time into a sleep.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "service/fire_pass.h"

namespace tovra {
// Times in failure messages as dates.
void PrintTo(const OleDateTime& t, std::ostream* os) { *os << t.Format("%Y-%m-%d %H:%M:%S"); }
}  // namespace tovra

namespace {

using namespace tovra;

// All times lie in January 2001, so a case names just the day and the time.
OleDateTime At(int day, int hour, int minute, int second = 0) { return OleDateTime(2001, 1, day, hour, minute, second); }

struct Row {
  const char* info;
  bool readable = true;
};

struct Left {
  std::int64_t id;
  OleDateTime next;
  friend bool operator==(const Left&, const Left&) = default;
  friend void PrintTo(const Left& l, std::ostream* os) {
    *os << l.id << " next at ";
    PrintTo(l.next, os);
  }
};

std::vector<ScheduleEntry> Load(const std::vector<Row>& rows) {
  std::vector<ScheduleEntry> entries;
  std::int64_t id = 0;
  for (const Row& r : rows) {
    ScheduleRow row;
    // Ids count from 1 in table order, so the expected lists can name rows by position.
    row.id = ++id;
    row.schedule_info = r.info;
    row.script_path = "job" + std::to_string(id) + ".tvr";
    row.script_init = "$N = " + std::to_string(id) + ";";
    row.readable = r.readable;
    entries.emplace_back(std::move(row));
  }
  return entries;
}

// The ids of the starts; each start must carry its own row's script and
// initialization text.
std::vector<std::int64_t> RunIds(const FireOutcome& out) {
  std::vector<std::int64_t> ids;
  for (const ScriptStart& run : out.runs) {
    EXPECT_EQ(run.path, "job" + std::to_string(run.id) + ".tvr");
    EXPECT_EQ(run.init, "$N = " + std::to_string(run.id) + ";");
    ids.push_back(run.id);
  }
  return ids;
}

std::vector<Left> Remaining(std::vector<ScheduleEntry>& entries) {
  std::vector<Left> left;
  for (ScheduleEntry& e : entries) {
    OleDateTime t = OleDateTime::Null();
    // The null time set above stays in place if the schedule has no current occurrence to give.
    e.schedule.Current(&t);
    left.push_back({e.row.id, t});
  }
  return left;
}

// The next wake is the earliest occurrence left, but at most two minutes after now: a daily rule
// next due tomorrow still wakes at 08:42 when now is 08:40. An occurrence is due once it lies
// before now, so 08:30:00 waits at 08:30:00 and runs at 08:30:01. A repeating rule 30 seconds late
// runs, while one ten minutes late moves on to tomorrow.
TEST(FirePassTest, StartsDueScriptsDeletesEndedRowsAndPicksTheNextWake) {
  const char* once_0830 = "DTSTART:20010115T083000";
  struct Case {
    const char* name;
    std::vector<Row> rows;
    OleDateTime now;
    std::vector<std::int64_t> runs, deletions;
    // May lie in the past. With a ten-second step, the 08:39:10 occurrence starts at 08:40 and
    // leaves 08:39:20 as the wake, so the next pass follows soon.
    OleDateTime next_wake;
    std::vector<Left> left;
  } cases[] = {
      {"not yet due: wakes at the occurrence", {{once_0830}}, At(15, 8, 29, 50), {}, {}, At(15, 8, 30), {{1, At(15, 8, 30)}}},
      {"due at this very second: not yet", {{once_0830}}, At(15, 8, 30), {}, {}, At(15, 8, 30), {{1, At(15, 8, 30)}}},
      {"due now: runs, then the row goes", {{once_0830}}, At(15, 8, 30, 1), {1}, {1}, At(15, 8, 32, 1), {}},
      {"loaded late within the lateness",
       {{"DTSTART:20010115T083930\nRRULE:FREQ=DAILY;INTERVAL=1"}}, At(15, 8, 40), {1}, {}, At(15, 8, 42),
       {{1, At(16, 8, 39, 30)}}},
      {"loaded after the last occurrence: runs once, then deleted", {{once_0830}}, At(15, 8, 40), {1}, {1},
       At(15, 8, 42), {}},
      {"a daily rule ten days old: no catch-up, next run tomorrow",
       {{"DTSTART:20010105T083000\nRRULE:FREQ=DAILY;INTERVAL=1"}}, At(15, 8, 40), {}, {}, At(15, 8, 42),
       {{1, At(16, 8, 30)}}},
      {"an unparsable row: deleted, not run", {{"DTSTART:2001"}}, At(15, 8, 40), {}, {1}, At(15, 8, 42), {}},
      {"a row that could not be read: deleted, not run", {{once_0830, false}}, At(15, 8, 29), {}, {1},
       At(15, 8, 31), {}},
      {"an empty table: wakes in two minutes", {}, At(15, 8, 40), {}, {}, At(15, 8, 42), {}},
      {"one start per pass: the next overdue occurrence is the next wake",
       {{"DTSTART:20010115T083910\nRRULE:FREQ=HOURLY;TINTERVAL=000010"}}, At(15, 8, 40), {1}, {}, At(15, 8, 39, 20),
       {{1, At(15, 8, 39, 20)}}},
      {"rows taken from the last; the earliest occurrence wakes",
       {{once_0830}, {"DTSTART:20010115T084100"}, {"garbage"}, {"DTSTART:20010115T083959"},
        {"DTSTART:20010115T084130"}},
       At(15, 8, 40), {4, 1}, {4, 3, 1}, At(15, 8, 41), {{2, At(15, 8, 41)}, {5, At(15, 8, 41, 30)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScheduleEntry> entries = Load(c.rows);
    const FireOutcome out = FirePass(entries, c.now);
    // Order counts: rows are taken from the last to the first, so five rows with 4 and 1 due give
    // 4, 1 and not 1, 4.
    EXPECT_EQ(RunIds(out), c.runs);
    EXPECT_EQ(out.deletions, c.deletions);
    EXPECT_EQ(out.next_wake, c.next_wake);
    // FirePass removes the deleted rows from the entries too and moves started repeating rows to
    // their next occurrence.
    EXPECT_EQ(Remaining(entries), c.left);
  }
}

TEST(FirePassTest, WaitsTheWholeSecondsToTheWakeAndAtLeastOne) {
  struct Case {
    const char* name;
    OleDateTime now, wake;
    std::int64_t ms;
  } cases[] = {
      {"two minutes", At(15, 8, 40), At(15, 8, 42), 120000},
      {"two seconds", At(15, 8, 40), At(15, 8, 40, 2), 2000},
      {"one second", At(15, 8, 40), At(15, 8, 40, 1), 1000},
      {"now", At(15, 8, 40), At(15, 8, 40), 1000},
      {"in the past", At(15, 8, 40), At(15, 8, 39, 20), 1000},
      {"over midnight", At(15, 23, 59, 30), At(16, 0, 1, 30), 120000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A wake at 08:39:20 seen at 08:40 is 40 seconds past and would give -40000; the floor makes
    // it 1000. Over midnight, 23:59:30 to 00:01:30 is 30 + 90 seconds, so 120000.
    EXPECT_EQ(WaitMilliseconds(c.now, c.wake), c.ms);
  }
}

}  // namespace
