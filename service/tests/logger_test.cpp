/*
 * Drives the logger through its registry settings and looks at both ends, the log file in a
 * temporary home and a sink that stands in for the system log. A record first passes the logging
 * level; then the sink gets its text by priority, and the file gets a line with the local time.
 * Settings are taken at a logger's first record, so each test writes them before it logs, and
 * cases with different settings build a new Logger.
 */
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "component/logger.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"
#include "script/builtins/tests/time_zone.h"
#include "service/log_file.h"
#include "service/logger.h"
#include "service/tests/service_home.h"

namespace {

using namespace tovra;
namespace fs = std::filesystem;

struct Record {
  int priority;
  std::string text;
  bool operator==(const Record&) const = default;
};

class RecordingSink final : public SyslogSink {
 public:
  void Write(int priority, std::string_view text) override {
    // The thread test logs from eight threads into one sink, so the list needs its own lock.
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back({priority, std::string(text)});
  }
  // Returns a copy made under the lock, so the caller can look through it while others write.
  std::vector<Record> records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

 private:
  std::mutex mutex_;
  std::vector<Record> records_;
};

// The lines of a log file, each without its "\r\n".
std::vector<std::string> Lines(const std::string& path) {
  const std::string text = test::ReadText(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits at CR LF alone, so a lone LF stays inside its line and would show up in a comparison.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  // After the last line end start stands at the end of the text. Anything left over is a line cut
  // short; an empty file passes with no lines.
  EXPECT_EQ(start, text.size()) << "a line without its line end";
  return lines;
}

// True when text has the shape: 'A' an upper-case letter, 'a' a lower-case
// one, '9' a digit, '_' a digit or a blank, anything else itself.
bool HasShape(const std::string& text, std::string_view shape) {
  // Equal lengths are needed for the loop, which reads text at the indexes of shape.
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // The character tests of the C library are undefined for negative values, which a plain char
    // above 127 may be.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool ok = shape[i] == 'A'   ? std::isupper(c)
                    : shape[i] == 'a' ? std::islower(c)
                    : shape[i] == '9' ? std::isdigit(c)
                    : shape[i] == '_' ? (std::isdigit(c) || c == ' ')
                                      : c == shape[i];
    if (!ok) return false;
  }
  return true;
}

// A log line split into its time part and its message; false when the line
// does not open with a time in ctime form and ": ".
bool SplitLine(const std::string& line, std::string& time, std::string& message) {
  // The time takes 24 characters, then come the colon and the blank, so the message starts at 26.
  // The size is tested first because the later parts read up to there. A line of exactly 26
  // characters has an empty message and is accepted.
  if (line.size() < 26 || line.compare(24, 2, ": ") != 0 || !HasShape(line.substr(0, 24), "Aaa Aaa _9 99:99:99 9999"))
    return false;
  time = line.substr(0, 24);
  message = line.substr(26);
  return true;
}

TEST(LogFileLine, CtimeFormOfTheLocalTimeThenTheMessage) {
  struct Case {
    const char* name;
    const char* zone;
    std::time_t when;
    const char* message;
    const char* line;
  } cases[] = {
      {"UTC, day padded with a blank", "UTC0", 0, "Service started", "Thu Jan  1 00:00:00 1970: Service started\r\n"},
      {"two hours east", "XYZ-2", 0, "x", "Thu Jan  1 02:00:00 1970: x\r\n"},
      {"five hours west, previous day", "ABC5", 0, "x", "Wed Dec 31 19:00:00 1969: x\r\n"},
      {"two-digit day", "UTC0", 1700000000, "m", "Tue Nov 14 22:13:20 2023: m\r\n"},
      {"message ending in CR LF gets no second", "UTC0", 0, "done\r\n", "Thu Jan  1 00:00:00 1970: done\r\n"},
      {"message ending in LF keeps it alone", "UTC0", 0, "done\n", "Thu Jan  1 00:00:00 1970: done\n"},
      {"empty message", "UTC0", 0, "", "Thu Jan  1 00:00:00 1970: \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zone texts count hours west of UTC as positive, so XYZ-2 lies two hours east and ABC5 five
    // hours west. The zone has to be in force before the line is made.
    ScopedTimeZone zone(c.zone);
    // A message that already ends in LF gets no further line end, whether or not a CR stands
    // before it; others, the empty one included, get CR LF.
    EXPECT_EQ(LogFileLine(c.when, c.message), c.line);
  }
}

class LoggerTest : public tovra::test::ServiceHome {
 protected:
  std::string LogPath() const { return home() + "/log/tovra.log"; }
  void UseLogFile(const std::string& path) { ServiceKey().SetString("LogFile", path); }

  RecordingSink sink_;
};

TEST_F(LoggerTest, ALineCarriesTheTimeOfTheRecord) {
  ScopedTimeZone zone("XYZ-3");
  UseLogFile(LogPath());
  Logger logger(sink_);
  // The record is stamped somewhere between the two readings. If the second changes in between,
  // the line may match either one, so both are accepted below.
  const std::time_t before = std::time(nullptr);
  EXPECT_EQ(logger.Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_ERROR, 10, "Failed to create QPM."), 1);
  const std::time_t after = std::time(nullptr);

  const std::vector<std::string> lines = Lines(LogPath());
  ASSERT_EQ(lines.size(), 1u);
  std::string time, message;
  ASSERT_TRUE(SplitLine(lines[0], time, message)) << lines[0];
  EXPECT_TRUE(time == CtimeText(before) || time == CtimeText(after)) << time;
  EXPECT_EQ(message, "Failed to create QPM.");
}

TEST_F(LoggerTest, RecordsReachTheSystemLogWithThePriorityOfTheirType) {
  UseLogFile(LogPath());
  Logger logger(sink_);
  struct Case {
    int type;
    std::uint32_t id;
    const char* text;
    Record record;
    // Null means that the file carries the same message as the system log record.
    const char* file_message;
  } cases[] = {
      {EVENTLOG_ERROR_TYPE, EVMSG_ERROR, "Failed to start QPM.", {LOG_ERR, "Failed to start QPM."}, nullptr},
      {EVENTLOG_WARNING_TYPE, EVMSG_INFORMATION, "careful", {LOG_WARNING, "careful"}, nullptr},
      {EVENTLOG_INFORMATION_TYPE, EVMSG_SERVICE_STARTED, nullptr, {LOG_INFO, "The Tovra service has started."}, nullptr},
      {EVENTLOG_ERROR_TYPE, EVMSG_SCRIPT_ENGINE_ERROR, "Runtime Error: %s %n",
       {LOG_ERR, "Script engine: Runtime Error: %s %n"}, nullptr},
      // One record is one line in the system log: the text's line end stays in the file only.
      {EVENTLOG_ERROR_TYPE, EVMSG_SCRIPT_LOGERROR, "ends\r\n", {LOG_ERR, "ends"}, "ends"},
  };
  std::vector<Record> expected;
  for (const Case& c : cases) {
    // The text with %s and %n must pass through as it stands; used as a format it would read
    // arguments that were not given.
    EXPECT_EQ(logger.Log(c.type, 0, c.id, 10, c.text), 1);
    expected.push_back(c.record);
  }
  // Compares the whole list, so a lost, doubled or reordered record fails as well as a wrong
  // priority.
  EXPECT_EQ(sink_.records(), expected);

  const std::vector<std::string> lines = Lines(LogPath());
  // Must stop the test on a mismatch, because the loop uses the line's index for cases.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string time, message;
    ASSERT_TRUE(SplitLine(lines[i], time, message)) << lines[i];
    EXPECT_EQ(message, cases[i].file_message ? cases[i].file_message : cases[i].record.text);
  }
}

TEST_F(LoggerTest, RecordsAboveTheLoggingLevelAreDropped) {
  struct Case {
    const char* name;
    std::optional<DWORD> level;  // none: not set
    bool level_as_text;          // stored as REG_SZ, which does not count
    // Compared unsigned with the logging level, and kept if not above it. So -1 becomes
    // 4294967295, which is over the default 30 but equal to the setting 0xFFFFFFFF.
    int record_level;
    bool written;
  } cases[] = {
      {"default 30 keeps 30", std::nullopt, false, 30, true},
      {"default 30 drops 31", std::nullopt, false, 31, false},
      {"0 keeps the script functions' level 0", 0, false, 0, true},
      {"0 drops fatal start-up level 1", 0, false, 1, false},
      {"100 keeps progress lines", 100, false, 100, true},
      {"a negative level is a large one", std::nullopt, false, -1, false},
      {"the largest level keeps it", 0xFFFFFFFF, false, -1, true},
      {"a text value leaves the default", 100, true, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegKey key = ServiceKey();
    // The cases share one registry, so a level left by the case before would hide the default.
    key.DeleteValue("LoggingLevel");
    if (c.level && c.level_as_text) key.SetString("LoggingLevel", std::to_string(*c.level));
    else if (c.level) key.SetDword("LoggingLevel", *c.level);
    // Removes the file of the case before, or the check for its existence would prove nothing. A
    // missing file is no error for remove.
    fs::remove(LogPath());
    UseLogFile(LogPath());

    RecordingSink sink;
    Logger logger(sink);
    // A dropped record also answers 1, so callers cannot tell from the result whether it was
    // written.
    EXPECT_EQ(logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, c.record_level, "record"), 1);
    // The level holds for both outputs: a dropped record reaches neither the sink nor the file,
    // and the file is not even created.
    EXPECT_EQ(sink.records().size(), c.written ? 1u : 0u);
    EXPECT_EQ(fs::exists(LogPath()), c.written);
  }
}

TEST_F(LoggerTest, OnlyANonEmptyTextValueNamesALogFile) {
  const std::string path = LogPath();
  struct Case {
    const char* name;
    DWORD type;
    const char* value;
    bool file;
  } cases[] = {
      {"REG_SZ", REG_SZ, path.c_str(), true},
      {"REG_EXPAND_SZ", REG_EXPAND_SZ, path.c_str(), false},
      {"empty", REG_SZ, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    // The same path is stored under different registry types, so the type alone decides between
    // the first two cases.
    ServiceKey().SetString("LogFile", c.value, c.type);
    RecordingSink sink;
    Logger logger(sink);
    logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 10, "record");
    EXPECT_EQ(fs::exists(path), c.file);
    // The system log gets the record either way.
    EXPECT_EQ(sink.records().size(), 1u);
  }
}

TEST_F(LoggerTest, AMissingLogFolderIsCreated) {
  const std::string path = home() + "/log/nested/deeper/tovra.log";
  UseLogFile(path);
  // Makes sure that the folders are missing beforehand; otherwise the test could pass without the
  // logger creating any.
  ASSERT_FALSE(fs::exists(home() + "/log"));
  Logger logger(sink_);
  logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 10, "first");
  logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 10, "second");
  const std::vector<std::string> lines = Lines(path);
  // Two lines show that the second record is appended and does not start the file over.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(": first"));
  EXPECT_TRUE(lines[1].ends_with(": second"));
}

// A service runs in "/", so a relative LogFile is taken below the home's log
// folder, never below the working folder.
TEST_F(LoggerTest, ARelativeLogFileLiesBelowTheHomesLogFolder) {
  // Lies beside the home and not in it, so a file placed by the working folder cannot be mistaken
  // for the right one.
  const std::string work = home() + "-work";
  fs::create_directories(work);
  const fs::path was = fs::current_path();
  fs::current_path(work);
  UseLogFile("station/tovra.log");
  Logger logger(sink_);
  logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 10, "where");
  // The working folder belongs to the whole process, so it is put back before the assertions,
  // which may leave the test early.
  fs::current_path(was);
  const std::vector<std::string> lines = Lines(home() + "/log/station/tovra.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(": where")) << lines[0];
  EXPECT_FALSE(fs::exists(work + "/station"));
}

TEST_F(LoggerTest, SettingsStayAsTheFirstRecordFoundThem) {
  UseLogFile(LogPath());
  Logger logger(sink_);
  logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 20, "one");
  const std::string other = home() + "/log/other.log";
  ServiceKey().SetString("LogFile", other);
  // Level 0 would drop the second record, which has level 20. Two lines in the first file
  // therefore show that neither the new level nor the new path took effect.
  ServiceKey().SetDword("LoggingLevel", 0);
  logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 20, "two");
  EXPECT_EQ(Lines(LogPath()).size(), 2u);
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(LoggerTest, LinesFromManyThreadsStayWhole) {
  UseLogFile(LogPath());
  Logger logger(sink_);
  constexpr int kThreads = 8, kRecords = 250;
  // Long texts of many lengths give a mixing writer every chance to show.
  auto text_of = [](int t, int i) {
    // Lengths run from 0 to 5999 and depend on both numbers: thread 1, record 10 gets 977 + 1310 =
    // 2287 characters. The text can be rebuilt from the two numbers, which is how the check below
    // finds damage.
    return "thread " + std::to_string(t) + " record " + std::to_string(i) + " " +
           std::string(static_cast<std::size_t>((t * 977 + i * 131) % 6000), 'x');
  };
  std::vector<std::thread> threads;
  // Each thread takes its own copy of t, as the loop goes on changing the variable. The rest is
  // shared by reference and outlives the threads, which are joined before the test goes on.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i)
        logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 10, text_of(t, i).c_str());
    });
  for (std::thread& th : threads) th.join();

  std::set<std::pair<int, int>> seen;
  for (const std::string& line : Lines(LogPath())) {
    std::string time, message;
    ASSERT_TRUE(SplitLine(line, time, message)) << line.substr(0, 80);
    int t = -1, i = -1;
    // Reads the two numbers at the start of the message, then compares the whole line with the
    // text they call for. A piece of another thread's record inside the line would break that
    // match.
    ASSERT_EQ(std::sscanf(message.c_str(), "thread %d record %d ", &t, &i), 2) << message.substr(0, 80);
    EXPECT_EQ(message, text_of(t, i)) << message.substr(0, 80);
    // Insert reports false for a pair already seen, so this catches a record written twice.
    EXPECT_TRUE(seen.insert({t, i}).second);
  }
  // Together with the duplicate check, 8 * 250 = 2000 different pairs mean that no record was
  // lost.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRecords));
  EXPECT_EQ(sink_.records().size(), static_cast<std::size_t>(kThreads * kRecords));
}

// The log file keeps within LogFileLimitMB: its older lines move aside to
// "<file>.1" (replacing the one before) and a new file begins, so that the
// latest lines are always there.
TEST_F(LoggerTest, TheLogFileKeepsWithinItsBound) {
  UseLogFile(LogPath());
  ServiceKey().SetDword("LogFileLimitMB", 1);
  Logger logger(sink_);
  const std::string text(1000, 'x');
  constexpr int kRecords = 3000;
  // A line takes up to 24 + 2 + 4 + 1 + 1000 + 2 = 1033 bytes, so a file of 1048576 bytes holds
  // about 1015 of them. 3000 records thus fill the file twice, and the second move replaces the
  // first older file.
  for (int i = 0; i < kRecords; ++i) {
    logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 10, (std::to_string(i) + " " + text).c_str());
  }
  const auto numbers = [](const std::string& path) {
    std::vector<int> out;
    for (const std::string& line : Lines(path)) {
      std::string time, message;
      EXPECT_TRUE(SplitLine(line, time, message)) << line.substr(0, 80);
      // Reads the leading record number and stops at the blank behind it.
      out.push_back(std::atoi(message.c_str()));
    }
    return out;
  };
  // The bound holds for the moved file as well, so the two together stay within twice the limit.
  for (const std::string& path : {LogPath(), LogPath() + ".1"}) EXPECT_LE(fs::file_size(path), 1u << 20) << path;
  const std::vector<int> latest = numbers(LogPath()), older = numbers(LogPath() + ".1");
  ASSERT_FALSE(latest.empty());
  ASSERT_FALSE(older.empty());
  EXPECT_EQ(latest.back(), kRecords - 1);
  // The older file ends right before the newer one begins, so no record is lost at the move
  // itself.
  EXPECT_EQ(older.back() + 1, latest.front());
  // The bound applies to the file alone; the system log still gets all 3000 records.
  EXPECT_EQ(sink_.records().size(), static_cast<std::size_t>(kRecords));
}

// Below the free-space floor (MinimumFreeSpaceMB, the receivers' too) the log
// file stops growing, with a last line saying so; the system log goes on.
TEST_F(LoggerTest, BelowTheFreeSpaceFloorTheLogFileStopsWithALastLine) {
  UseLogFile(LogPath());
  RegKey receive;
  ASSERT_EQ(receive.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive"), ERROR_SUCCESS);
  // As megabytes this is about two million gigabytes, more than the test's disk will have free, so
  // the floor is already broken at the first record.
  ASSERT_EQ(receive.SetDword("MinimumFreeSpaceMB", 0x7FFFFFFF), ERROR_SUCCESS);
  Logger logger(sink_);
  for (int i = 0; i < 5; ++i) {
    logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 10, ("record " + std::to_string(i)).c_str());
  }
  const std::vector<std::string> lines = Lines(LogPath());
  // Five records leave one line: the notice is written once, in place of the records, and not
  // repeated for each.
  ASSERT_EQ(lines.size(), 1u);
  std::string time, message;
  ASSERT_TRUE(SplitLine(lines[0], time, message)) << lines[0];
  EXPECT_NE(message.find("below MinimumFreeSpaceMB"), std::string::npos) << message;
  EXPECT_EQ(sink_.records().size(), 5u);
}

}  // namespace
