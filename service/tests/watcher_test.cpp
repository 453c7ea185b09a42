#include "service/watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "service/tests/script_host_fixture.h"

namespace tovra {
namespace {

using namespace std::chrono_literals;

// Records the branches; each resets its event as the service's do.
class RecordingActions final : public WatcherActions {
 public:
  RecordingActions(Event& reset, Event& channels) : reset_(reset), channels_(channels) {}
  void FreeUnusedModules() override { Note("free"); }
  void ResetScriptFolders() override {
    Note("reset");
    reset_.Reset();
  }
  void UpdateChannels() override {
    Note("channels");
    channels_.Reset();
  }
  void ShutDown() override { Note("shutdown"); }
  std::vector<std::string> Seen() {
    std::lock_guard lock(lock_);
    return seen_;
  }
  int Count(const std::string& what) {
    const std::vector<std::string> seen = Seen();
    return static_cast<int>(std::count(seen.begin(), seen.end(), what));
  }

 private:
  void Note(const char* what) {
    std::lock_guard lock(lock_);
    seen_.push_back(what);
  }
  Event& reset_;
  Event& channels_;
  std::mutex lock_;
  std::vector<std::string> seen_;
};

struct Watched {
  Event shutdown{true}, reset{true}, channels{true};
  RecordingActions actions{reset, channels};
  test::RecordingLogger logger;
  std::atomic<bool> ended{false};
  std::thread thread;

  void Start(std::int64_t timeout, WaitFunction wait = &WaitAny) {
    thread = std::thread([this, timeout, wait] {
      RunWatcher({&shutdown, &reset, &channels}, timeout, actions, logger, wait);
      ended = true;
    });
  }
  bool WaitFor(const std::function<bool()>& holds) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      if (holds()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return holds();
  }
  ~Watched() {
    shutdown.Set();
    if (thread.joinable()) thread.join();
  }
};

TEST(Watcher, EachEventItsBranchShutdownLast) {
  Watched w;
  w.Start(kInfinite);
  w.reset.Set();
  ASSERT_TRUE(w.WaitFor([&] { return w.actions.Count("reset") == 1; }));
  w.channels.Set();
  ASSERT_TRUE(w.WaitFor([&] { return w.actions.Count("channels") == 1; }));
  // The shutdown event wins over the others signalled with it, and is
  // never waited on again.
  w.reset.Set();
  w.channels.Set();
  w.shutdown.Set();
  ASSERT_TRUE(w.WaitFor([&] { return w.ended.load(); }));
  w.thread.join();
  const std::vector<std::string> seen = w.actions.Seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "shutdown");
  EXPECT_EQ(w.actions.Count("shutdown"), 1);
  EXPECT_EQ(w.actions.Count("free"), 0);  // no time-out without an interval
  const std::vector<test::LogEntry> log = w.logger.Entries();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log.front().text, "WatcherThread starting");
  EXPECT_EQ(log.back().text, "WatcherThread stopping");
  EXPECT_EQ(log.back().level, 100);
}

TEST(Watcher, TimeOutFreesModules) {
  Watched w;
  w.Start(20);
  ASSERT_TRUE(w.WaitFor([&] { return w.actions.Count("free") >= 2; }));
}

// A wait over all three events that always fails at once, as a poll over a
// broken descriptor does; the shutdown event alone can still be waited on.
std::atomic<int> failed_waits{0};
int FailingWait(const std::vector<Waitable*>& objects, std::int64_t timeout) {
  if (objects.size() > 1) {
    ++failed_waits;
    return kWaitTimeout;
  }
  return WaitAny(objects, timeout);
}

TEST(Watcher, FailingWaitNeitherSpinsNorLosesTheShutdown) {
  for (const std::int64_t timeout : {kInfinite, std::int64_t{60000}}) {
    failed_waits = 0;
    Watched w;
    w.Start(timeout, &FailingWait);
    std::this_thread::sleep_for(2500ms);
    // A spinning watcher fails thousands of times here; a pausing one about
    // once a second.
    EXPECT_LE(failed_waits.load(), 4) << timeout;
    EXPECT_EQ(w.actions.Count("free"), 0) << timeout;  // a failure is no time-out
    w.shutdown.Set();
    ASSERT_TRUE(w.WaitFor([&] { return w.ended.load(); })) << timeout;
    EXPECT_EQ(w.actions.Count("shutdown"), 1) << timeout;
  }
}

// A watcher still busy when the wait's notice time has passed: shut-down
// goes on only once it has ended, since it then frees what the watcher uses.
TEST(Watcher, JoinWaitsForAWatcherBusyPastTheNotice) {
  test::RecordingLogger logger;
  WatcherThread watcher(logger, 20);
  std::atomic<bool> ended{false};
  ASSERT_TRUE(watcher.Start([&] {
    // Busy until the joiner says it still waits (or long past that).
    for (auto until = std::chrono::steady_clock::now() + 10s;
         logger.Entries().empty() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    ended = true;
  }));
  EXPECT_TRUE(watcher.Running());
  watcher.Join();
  EXPECT_TRUE(ended.load()) << "shut-down went on while the watcher still ran";
  EXPECT_FALSE(watcher.Running());
  const std::vector<test::LogEntry> log = logger.Entries();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(log[0].text, "The watcher thread has not ended yet; shut-down waits for it.");
}

TEST(Watcher, JoinOfAWatcherThatEndedInTimeSaysNothing) {
  test::RecordingLogger logger;
  WatcherThread watcher(logger);
  ASSERT_TRUE(watcher.Start([] {}));
  watcher.Join();
  EXPECT_FALSE(watcher.Running());
  EXPECT_TRUE(logger.Entries().empty());
  watcher.Join();  // nothing left to wait for
}

}  // namespace
}  // namespace tovra
