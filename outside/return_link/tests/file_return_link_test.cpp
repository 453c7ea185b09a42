// The file-based return link: the outbox it names, deliveries at their time,
// and the module held loaded while a delivery is pending.
#include "outside/return_link/file_return_link.h"

#include "test_support/run_program.h"
#include "test_support/station_test.h"
#include "test_support/text_files.h"

#include <chrono>
#include <ctime>
#include <dlfcn.h>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace tovra;
namespace fs = std::filesystem;

constexpr zqID kSession = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

std::uint64_t FileTimeAt(std::time_t t) { return (static_cast<std::uint64_t>(t) + 11644473600ull) * 10000000ull; }

std::uint64_t FileTimeIn(int seconds) { return FileTimeAt(std::time(nullptr) + seconds); }

bool WaitUntil(const std::function<bool()>& holds) {
  for (int i = 0; i < 1000; ++i) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return holds();
}

class FileReturnLinkTest : public test::StationTest {
 protected:
  // A report in the session's outbox, as the acknowledgement step writes it.
  std::string Report(const std::string& name) {
    fs::create_directories(ReportOutbox(kSession));
    test::WriteText(ReportOutbox(kSession) + "/" + name, "PMQZ" + name);
    return ReportDelivered(kSession) + "/" + name;
  }
  FileReturnLink link_;
};

TEST_F(FileReturnLinkTest, NamesTheSessionsOutboxWhenItFits) {
  char folder[260] = {};
  ASSERT_EQ(link_.GetReportDirectory(&kSession, "server", "options", folder, sizeof folder), 0);
  EXPECT_EQ(std::string(folder), home_.home() + "/ack/outbox/{01020304-0506-0708-090a-0b0c0d0e0f10}");
  char small[8] = "left";
  EXPECT_EQ(link_.GetReportDirectory(&kSession, nullptr, nullptr, small, sizeof small), -1);
  EXPECT_STREQ(small, "left");
}

TEST_F(FileReturnLinkTest, DeliversAtOnceWhenTheTimeHasCome) {
  const struct {
    const char* name;
    bool null_time;
    std::uint64_t when;
  } cases[] = {{"no time", true, 0}, {"zero", false, 0}, {"a past time", false, FileTimeIn(-3600)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string delivered = Report(c.name);
    ASSERT_EQ(link_.ScheduleReport(&kSession, c.null_time ? nullptr : &c.when, 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(delivered) && PendingReportDeliveries() == 0; }));
    EXPECT_EQ(test::ReadText(delivered), std::string("PMQZ") + c.name);
    EXPECT_FALSE(fs::exists(ReportOutbox(kSession) + "/" + c.name));
  }
}

TEST_F(FileReturnLinkTest, AFutureReportWaitsInTheOutbox) {
  const std::string delivered = Report("later");
  const std::time_t due = std::time(nullptr) + 2;
  const std::uint64_t when = FileTimeIn(2);
  ASSERT_EQ(link_.ScheduleReport(&kSession, &when, 0), 0);
  EXPECT_EQ(PendingReportDeliveries(), 1);
  EXPECT_TRUE(fs::exists(ReportOutbox(kSession) + "/later"));
  EXPECT_FALSE(fs::exists(delivered));
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(delivered); }));
  // Read on the clock the link waits on: time() may lag it by a tick.
  EXPECT_GE(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()), due) << "delivered before its time";
}

std::string DuePath() { return ReportOutbox(kSession) + ".due"; }

TEST_F(FileReturnLinkTest, TheDueTimeWaitsBesideTheOutboxUntilTheReportsAreOut) {
  const std::string delivered = Report("kept");
  const std::time_t due = std::time(nullptr) + 2;
  const std::uint64_t when = FileTimeAt(due);
  ASSERT_EQ(link_.ScheduleReport(&kSession, &when, 0), 0);
  EXPECT_EQ(test::ReadText(DuePath()), std::to_string(due) + "\n");
  // A later report of the session does not put the time off.
  const std::uint64_t later = FileTimeAt(due + 2);
  ASSERT_EQ(link_.ScheduleReport(&kSession, &later, 0), 0);
  EXPECT_EQ(test::ReadText(DuePath()), std::to_string(due) + "\n");
  EXPECT_EQ(test::ReadText(ReportOutbox(kSession) + "/kept"), "PMQZkept") << "the report's bytes are its own";
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(delivered); }));
  // Then the next delivery's time stands there, and once that is made too,
  // nothing.
  EXPECT_TRUE(WaitUntil([&] { return test::ReadText(DuePath()) == std::to_string(due + 2) + "\n"; }));
  EXPECT_TRUE(WaitUntil([&] { return PendingReportDeliveries() == 0 && !fs::exists(DuePath()); }));
}

// What a station that stopped with reports waiting left in the outbox is
// taken up by the next process: each at its time.
TEST_F(FileReturnLinkTest, ReportsLeftByAStoppedStationGoAtTheirTimeAfterARestart) {
  const std::time_t now = std::time(nullptr);
  const struct {
    const char* name;
    std::optional<std::string> due;  // the due file's text, none: no file
    bool at_once;
  } cases[] = {
      {"due in 2 s", std::to_string(now + 2) + "\n", false},
      {"due before the restart", std::to_string(now - 28) + "\n", true},
      {"no due time", std::nullopt, true},
      {"an unreadable due time", "soon", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string delivered = Report(c.name);
    if (c.due) test::WriteText(DuePath(), *c.due);
    RescheduleReportOutbox();
    if (c.at_once) {
      EXPECT_TRUE(WaitUntil([&] { return fs::exists(delivered); }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(fs::exists(delivered)) << "before its time";
      EXPECT_TRUE(WaitUntil([&] { return fs::exists(delivered); }));
      EXPECT_GE(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()), now + 2);
    }
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(DuePath()); })) << "nothing is due any more";
  }
  // A session folder with nothing waiting schedules nothing.
  fs::create_directories(ReportOutbox(kSession));
  const int pending = PendingReportDeliveries();
  RescheduleReportOutbox();
  EXPECT_EQ(PendingReportDeliveries(), pending);
}

// The module as the repository loads it: it may not be unloaded while a
// report waits.
TEST_F(FileReturnLinkTest, TheModuleStaysLoadedWhileAReportWaits) {
  void* module = dlopen(test::BuiltFile("ReturnLink.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using Create = int (*)(ISupport*, const zqID&, const zqID&, void**);
  using CanUnload = int (*)();
  auto create = reinterpret_cast<Create>(dlsym(module, "zqDllCreateInstance"));
  auto can_unload = reinterpret_cast<CanUnload>(dlsym(module, "zqCanUnload"));
  ASSERT_TRUE(create && can_unload);

  void* out = nullptr;
  ASSERT_EQ(create(nullptr, CLSID_FileReturnLink, IReturnLink::IID, &out), REP_OK);
  auto* link = static_cast<IReturnLink*>(out);
  const std::string delivered = Report("held");
  const std::uint64_t when = FileTimeIn(2);
  ASSERT_EQ(link->ScheduleReport(&kSession, &when, 0), 0);
  EXPECT_EQ(link->Release(), 0);
  EXPECT_EQ(can_unload(), 0);
  EXPECT_TRUE(WaitUntil([&] { return can_unload() == 1; }));
  EXPECT_TRUE(fs::exists(delivered));
  dlclose(module);
}

// Last in this file: the delivery stays pending for the process's life.
TEST_F(FileReturnLinkTest, ATimeBeyondTheClocksReachWaitsInsteadOfGoingAtOnce) {
  const std::string delivered = Report("far");
  // Seconds whose count in nanoseconds passes 2^64 by a fraction of a
  // second: wrapped, it would be a time in 1970.
  const std::uint64_t when = (18446744074ull + 11644473600ull) * 10000000ull;
  ASSERT_EQ(link_.ScheduleReport(&kSession, &when, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(delivered));
  EXPECT_EQ(PendingReportDeliveries(), 1);
}

}  // namespace
