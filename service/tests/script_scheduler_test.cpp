// The scheduler with its thread over a "TovraSchedule" file of the test
// program's own: ODBC reads its data sources once per process
// (platform/data_sources.h), so they stay in one folder for the whole
// program, and every test starts from a missing database file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/data_sources.h"
#include "platform/named_event.h"
#include "service/script_host.h"
#include "service/script_scheduler.h"
#include "service/tests/script_host_fixture.h"
#include "test_support/run_program.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace {

using namespace tovra;
using std::chrono::seconds;

// Two hours east of UTC all year, so that local times are known.
constexpr const char* kZone = "TVR-2";

class ScheduleSource final : public ::testing::Environment {
 public:
  void SetUp() override {
    std::filesystem::create_directories(folder_ / "db");
    test::WriteText(folder_ / "odbc.ini", MissingDefaultSources("", folder_ / "db"));
    setenv("ODBCSYSINI", folder_.path().c_str(), 1);
    setenv("ODBCINI", (folder_ / "odbc.ini").c_str(), 1);
  }
  std::string DbFile() const { return folder_ / "db/TovraSchedule.db"; }

 private:
  test::TempDir folder_;
};

ScheduleSource* const source = static_cast<ScheduleSource*>(::testing::AddGlobalTestEnvironment(new ScheduleSource));

class ScriptSchedulerTest : public test::ScriptsHome {
 protected:
  ScriptSchedulerTest() {
    tzset();
    std::filesystem::remove_all(DbFile());
  }

  static std::string DbFile() { return source->DbFile(); }

  // A statement through the sqlite3 program, as another program on the
  // station would write the table; its output.
  std::string Sql(const std::string& sql) {
    const test::ProgramRun r = test::RunProgram({"sqlite3", "-cmd", ".timeout 10000", DbFile(), sql});
    EXPECT_EQ(r.exit, 0) << sql << ": " << r.err;
    return r.out;
  }

  // Every row as "ScheduleInfo in hex|ScriptPath|ScriptInitialization|Name|Comment".
  std::string Rows() {
    return Sql("SELECT hex(ScheduleInfo) || '|' || ScriptPath || '|' || ScriptInitialization || '|' || Name || '|' "
               "|| Comment FROM Schedule ORDER BY ID");
  }

  static std::string Hex(const std::string& bytes) {
    std::string out;
    char digits[3];
    for (unsigned char c : bytes) {
      std::snprintf(digits, sizeof digits, "%02X", c);
      out += digits;
    }
    return out;
  }

  // Waits until the check holds, for at most half a minute: far beyond any
  // normal run, and well below the two minutes after which the thread would
  // look at the table without being told.
  static bool Eventually(const std::function<bool()>& check) {
    const auto end = std::chrono::steady_clock::now() + seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (check()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return check();
  }

  test::ScopedEnv zone_{"TZ", kZone};
  test::HostParts parts_;
  ScriptHost host_{parts_.Parts(false)};
};

TEST_F(ScriptSchedulerTest, AddScheduleStoresTheLocalStartThenTheRule) {
  // 15 January 2031 06:30:00 UTC and 31 December 2031 23:00:00 UTC.
  constexpr std::int64_t kJan15 = 135706986000000000;
  constexpr std::int64_t kDec31 = 136009980000000000;
  struct Case {
    const char* name;
    std::int64_t start;
    const char* recurrence;
    int answer;
    const char* info;  // null: no row
  } cases[] = {
      {"a single run", kJan15, "", 1, "DTSTART:20310115T083000\n"},
      {"a daily rule", kJan15, "RRULE:FREQ=DAILY;INTERVAL=1", 1, "DTSTART:20310115T083000\nRRULE:FREQ=DAILY;INTERVAL=1"},
      {"local time is already the next year", kDec31, "", 1, "DTSTART:20320101T010000\n"},
      {"a rule in lower case", kJan15, "RRULE:rrule:FREQ=DAILY;INTERVAL=1", -1, nullptr},
      {"a rule without its interval", kJan15, "RRULE:FREQ=DAILY", -1, nullptr},
      {"a start before 1601", -kDec31, "", -1, nullptr},
  };
  ScriptScheduler scheduler(host_.Engine(), parts_.logger);
  ASSERT_EQ(scheduler.StartThread(), 0);
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/srv/") + c.name + ".tvr";
    EXPECT_EQ(scheduler.AddSchedule(path.c_str(), "$X = 1;", c.start, c.recurrence), c.answer);
    if (c.info) expected += Hex(c.info) + "|" + path + "|$X = 1;||\n";
    EXPECT_EQ(Rows(), expected);
  }
  EXPECT_TRUE(parts_.logger.Entries().empty());
}

TEST_F(ScriptSchedulerTest, ARowThatIsNotStoredAnswersZeroAndIsLogged) {
  struct Case {
    const char* name;
    bool start_thread;
    std::function<void()> before;  // after the scheduler is made
    const char* reason;            // in the logged text
    const char* earlier = nullptr;  // the start of a record logged before it
  } cases[] = {
      {"the write is refused", true,
       [&] {
         // A first row makes the table; then the database refuses every insert.
         ScriptScheduler first(host_.Engine(), parts_.logger);
         ASSERT_EQ(first.StartThread(), 0);
         ASSERT_EQ(first.AddSchedule("first.tvr", "", 135706986000000000, ""), 1);
         Sql("CREATE TRIGGER refuse BEFORE INSERT ON Schedule BEGIN SELECT RAISE(ABORT, 'no rows today'); END;");
       },
       "no rows today"},
      {"no thread, so no database", false, [] {}, "no database"},
      {"the database cannot be opened", true,
       [&] {
         std::filesystem::remove(DbFile());
         std::filesystem::create_directories(DbFile());
       },
       "not open", "Failed to open Script Scheduler database: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    const std::size_t logged = parts_.logger.Entries().size();
    ScriptScheduler scheduler(host_.Engine(), parts_.logger);
    if (c.start_thread) {
      ASSERT_EQ(scheduler.StartThread(), 0);
    }
    EXPECT_EQ(scheduler.AddSchedule("job.tvr", "", 135706986000000000, ""), 0);
    scheduler.Stop();
    const std::vector<test::LogEntry> log = parts_.logger.Entries();
    ASSERT_FALSE(log.empty());
    const test::LogEntry& last = log.back();
    EXPECT_EQ(last.type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(last.event_id, EVMSG_ERROR);
    EXPECT_EQ(last.level, 10);
    EXPECT_EQ(last.text.rfind("Failed to store a Script Scheduler row: ", 0), 0u) << last.text;
    EXPECT_NE(last.text.find(c.reason), std::string::npos) << last.text;
    ASSERT_EQ(log.size(), logged + (c.earlier ? 2 : 1));
    if (c.earlier) {
      EXPECT_EQ(log[logged].text.rfind(c.earlier, 0), 0u) << log[logged].text;
    }
  }
}

TEST_F(ScriptSchedulerTest, ARowAnotherProgramAddsRunsAfterTheUpdateEvent) {
  ASSERT_EQ(host_.CreateEngine(), 1);
  const std::string script = scripts_ + "/mark.tvr";
  const std::string marks = scripts_ + "/marks";
  test::WriteText(script, "AppendTextToFile($Mark, \"" + marks + "\");");
  const auto insert = [&](const char* mark) {
    // Five seconds back: late, but within the lateness.
    const std::string start = (LocalNow() - seconds(5)).Format("DTSTART:%Y%m%dT%H%M%S");
    Sql("INSERT INTO Schedule (Name, Comment, ScheduleInfo, ScriptPath, ScriptInitialization) VALUES ('', '', '" +
        start + "', '" + script + "', '$Mark = \"" + mark + "\";')");
  };
  {
    // The table is made as the scheduler makes it; the first row is there
    // before the thread starts, so the first load runs it.
    ScheduleDatabase db;
    std::string error;
    ASSERT_EQ(db.Open(error), 0) << error;
  }
  insert("A");
  ScriptScheduler scheduler(host_.Engine(), parts_.logger);
  ASSERT_EQ(scheduler.StartThread(), 0);
  ASSERT_TRUE(Eventually([&] { return test::ReadText(marks) == "A"; })) << test::ReadText(marks);
  ASSERT_TRUE(Eventually([&] { return Rows().empty(); }));
  // The table is empty now and the thread would sleep for two minutes: only
  // the update event makes it see the new row at once.
  insert("B");
  ASSERT_TRUE(SetNamedEvent(kSchedulerUpdateEventName));
  EXPECT_TRUE(Eventually([&] { return test::ReadText(marks) == "AB"; })) << test::ReadText(marks);
  EXPECT_TRUE(Eventually([&] { return Rows().empty(); }));
  scheduler.Stop();
  host_.ReleaseEngine();
  for (const test::LogEntry& e : parts_.logger.Entries()) ADD_FAILURE() << e.text;
}

// The table is outside input and the scheduler bounds it: a row with a text
// longer than a column holds is deleted, and rows past the most it loads are
// left in the table unloaded. Each bound is logged once, naming its row.
TEST_F(ScriptSchedulerTest, EveryBoundIsLoggedOnceWithItsRow) {
  {
    ScheduleDatabase db;
    std::string error;
    ASSERT_EQ(db.Open(error), 0) << error;
  }
  // Rows 1 to the most loaded + 2, all due in 2099; row 1 has a long Comment.
  Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kMaxScheduleRows + 2) +
      ") INSERT INTO Schedule (ID, Name, Comment, ScheduleInfo, ScriptPath, ScriptInitialization) "
      "SELECT i, '', CASE WHEN i = 1 THEN printf('%.300c', 'c') ELSE '' END, 'DTSTART:20990101T000000', "
      "'/s/later.tvr', '' FROM n");
  const std::string first_left = std::to_string(kMaxScheduleRows + 1);
  const std::string then_left = std::to_string(kMaxScheduleRows + 2);
  const auto errors = [&] {
    std::vector<std::string> texts;
    for (const test::LogEntry& e : parts_.logger.Entries()) {
      EXPECT_EQ(e.type, EVENTLOG_ERROR_TYPE) << e.text;
      texts.push_back(e.text);
    }
    return texts;
  };
  const std::string too_long = "Script Scheduler row 1 cannot be read and is deleted: Comment: The text is longer "
                               "than 255 bytes.";
  const auto left_out = [&](const std::string& id) {
    return "Script Scheduler loads at most " + std::to_string(kMaxScheduleRows) + " rows: the rows from ID " + id +
           " on are not loaded.";
  };
  ScriptScheduler scheduler(host_.Engine(), parts_.logger);
  ASSERT_EQ(scheduler.StartThread(), 0);
  ASSERT_TRUE(Eventually([&] { return Sql("SELECT min(ID) FROM Schedule") == "2\n"; }));
  EXPECT_EQ(errors(), (std::vector<std::string>{left_out(first_left), too_long}));

  // Row 2's script path grows too long; the reload loads rows 2 to the most
  // loaded + 1, so the bound now leaves out the last row only.
  Sql("UPDATE Schedule SET ScriptPath = printf('%.256c', 'p') WHERE ID = 2");
  ASSERT_TRUE(SetNamedEvent(kSchedulerUpdateEventName));
  ASSERT_TRUE(Eventually([&] { return Sql("SELECT min(ID) FROM Schedule") == "3\n"; }));
  scheduler.Stop();
  EXPECT_EQ(errors(), (std::vector<std::string>{
                          left_out(first_left), too_long, left_out(then_left),
                          "Script Scheduler row 2 cannot be read and is deleted: ScriptPath: The text is longer "
                          "than 255 bytes."}));
  EXPECT_EQ(Sql("SELECT count(*) FROM Schedule"), std::to_string(kMaxScheduleRows) + "\n");
}

TEST_F(ScriptSchedulerTest, ScheduleScriptStoresItsRowThroughTheScheduler) {
  ASSERT_EQ(host_.CreateEngine(), 1);
  ScriptScheduler scheduler(host_.Engine(), parts_.logger);
  ASSERT_EQ(scheduler.StartThread(), 0);
  host_.SetScheduler(&scheduler);
  const std::string today = LocalNow().Format("%Y%m%d");
  struct Case {
    const char* recurrence;
    const char* answer;
    std::string info;  // empty: no row
  } cases[] = {
      {"FREQ=DAILY;INTERVAL=1", "1", "DTSTART:" + today + "T123000\nRRULE:FREQ=DAILY;INTERVAL=1"},
      {"rrule:FREQ=DAILY;INTERVAL=1", "0", ""},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recurrence);
    const test::Outcome out = test::RunText(*host_.Engine().Acquire().operator->(), scripts_,
                                            std::string("exit ScheduleScript(\"job.tvr\", \"$X = 1;\", \"12:30\", \"") +
                                                c.recurrence + "\");");
    EXPECT_EQ(out.exit_value, c.answer) << out.error;
    if (!c.info.empty()) expected += Hex(c.info) + "|job.tvr|$X = 1;||\n";
    EXPECT_EQ(Rows(), expected);
  }
  host_.SetScheduler(nullptr);
  scheduler.Stop();
  host_.ReleaseEngine();
}

}  // namespace
