/*
 * Checks RunLists with fake runs in place of script contexts: the cap on running threads, the
 * order of waiting runs, stopping, and the counters written to the statistics block. A test queues
 * FakeRuns; when the lists start one, it notes its name on the shared Board and sits in a detached
 * thread until the test releases that name or the lists ask it to stop. It then reports to
 * Finished and deletes itself. Board's mutex and condition variable carry the signals both ways.
 */
#include "script/engine/run_lists.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovra {
namespace {

using namespace std::chrono_literals;

// Stands in for a script context: its thread records that it started, then
// runs until the test lets it end (or it is asked to stop).
struct FakeRun;

// fail_start and lists are read without the mutex, so a test sets them before it queues the first
// run.
struct Board {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> started;
  std::vector<std::string> released;
  std::vector<int> stack_sizes;
  bool fail_start = false;
  RunLists<FakeRun>* lists = nullptr;

  void Release(const std::string& name) {
    std::lock_guard lock(mutex);
    released.push_back(name);
    changed.notify_all();
  }
  std::string Started(size_t i) {
    std::lock_guard lock(mutex);
    return started.at(i);
  }
  void WaitStarted(size_t n) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return started.size() >= n; }));
  }
};

struct FakeRun {
  FakeRun(Board& b, std::string name) : board(b), script_file(std::move(name)) {}
  Board& board;
  std::string script_file;
  int stack_size = -1;
  std::atomic<bool> stop{false};
  std::atomic<int>* finish_answer = nullptr;

  void RequestStop() {
    stop = true;
    // Taking the mutex after setting stop closes a gap: a thread that has just found stop false is
    // asleep by the time the notify is sent, so it can't miss it.
    std::lock_guard lock(board.mutex);
    board.changed.notify_all();
  }
  bool StartThread() {
    if (board.fail_start) return false;
    {
      std::lock_guard lock(board.mutex);
      // Noted before the thread exists, so started shows the order in which the lists started the
      // runs, not how the threads were scheduled.
      board.started.push_back(script_file);
      board.stack_sizes.push_back(stack_size);
      board.changed.notify_all();
    }
    std::thread([this] {
      {
        std::unique_lock lock(board.mutex);
        board.changed.wait(lock, [&] {
          return stop || std::find(board.released.begin(), board.released.end(), script_file) != board.released.end();
        });
      }
      RunLists<FakeRun>* lists = board.lists;
      std::atomic<int>* answer = finish_answer;
      // Once Finished has counted this run out, the fixture may be destroyed, which is why lists
      // and answer were fetched beforehand.
      const bool last = lists->Finished(this);
      if (answer) *answer = last ? 1 : 2;
      delete this;  // touches nothing of the fixture
    }).detach();
    return true;
  }
};

struct RunListsTest : ::testing::Test {
  RunListsTest() { board.lists = &lists; }
  ~RunListsTest() override {
    // Stopping comes first so that a run that ends does not let a waiting one start. The wait is
    // needed because the detached threads still use board and lists.
    lists.BeginStopping();
    lists.StopRunning();
    EXPECT_TRUE(lists.WaitUntilIdle(10000));
  }
  void Queue(const std::string& name) { ASSERT_TRUE(lists.Queue(std::make_unique<FakeRun>(board, name))); }
  // Waits until the lists agree on how many run.
  void WaitRunning(size_t n) {
    for (int i = 0; i < 10000 && lists.RunningCount() != n; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(lists.RunningCount(), n);
  }

  Board board;
  std::vector<std::string> logged;
  RunLists<FakeRun> lists{[this](const std::string& text) { logged.push_back(text); }};
  ScriptEngineStatBlock block{};
};

TEST_F(RunListsTest, CapHoldsBackRunsThatStartInArrivalOrder) {
  ASSERT_TRUE(lists.SetMaxRunning(2));
  ASSERT_TRUE(lists.SetStackSize(65536));
  lists.SetStatisticsBlock(&block);
  for (const char* name : {"a", "b", "c", "d", "e"}) Queue(name);
  board.WaitStarted(2);
  EXPECT_EQ(lists.RunningCount(), 2u);
  EXPECT_EQ(block.running, 2u);
  EXPECT_EQ(block.queued, 3u);

  // Each end starts the next waiting run.
  std::vector<uint32_t> queued_words;
  // The first pass ends a, waits for c as the third start and notes 2 queued; ending b leaves 1,
  // ending c leaves 0.
  for (size_t i = 0; i < 3; ++i) {
    board.Release(board.Started(i));
    board.WaitStarted(3 + i);
    lists.QueuedCount();  // the start is done once the lock is free
    queued_words.push_back(block.queued);
  }
  for (const char* name : {"d", "e"}) board.Release(name);
  WaitRunning(0);
  EXPECT_EQ(board.started, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(board.stack_sizes, std::vector<int>(5, 65536));
  EXPECT_EQ(queued_words, (std::vector<uint32_t>{2, 1, 0}));
  EXPECT_EQ(block.completed, 5u);
  EXPECT_EQ(block.running, 0u);
}

TEST_F(RunListsTest, RaisingTheCapStartsWaitingRunsAtOnce) {
  ASSERT_TRUE(lists.SetMaxRunning(1));
  for (const char* name : {"a", "b", "c"}) Queue(name);
  board.WaitStarted(1);
  EXPECT_FALSE(lists.SetMaxRunning(0));
  EXPECT_FALSE(lists.SetMaxRunning(-5));
  EXPECT_EQ(lists.MaxRunning(), 1);
  EXPECT_EQ(lists.QueuedCount(), 2u);
  ASSERT_TRUE(lists.SetMaxRunning(3));
  board.WaitStarted(3);
  EXPECT_EQ(lists.QueuedCount(), 0u);
}

TEST_F(RunListsTest, StoppingDropsWaitingRunsAndRefusesNewOnes) {
  ASSERT_TRUE(lists.SetMaxRunning(1));
  lists.SetStatisticsBlock(&block);
  Queue("a");
  Queue("b");
  board.WaitStarted(1);
  lists.BeginStopping();
  EXPECT_EQ(lists.QueuedCount(), 0u);
  EXPECT_EQ(block.queued, 0u);
  EXPECT_FALSE(lists.Queue(std::make_unique<FakeRun>(board, "late")));
  // BeginStopping leaves a running, so the lists can't become idle until StopRunning asks it to
  // end.
  EXPECT_FALSE(lists.WaitUntilIdle(50));
  EXPECT_EQ(lists.StopRunning(), std::vector<std::string>{"a"});
  EXPECT_TRUE(lists.WaitUntilIdle(10000));
  EXPECT_EQ(board.started, std::vector<std::string>{"a"});
}

TEST_F(RunListsTest, RunWithoutThreadIsDroppedAndReported) {
  board.fail_start = true;
  Queue("x.tvr");
  EXPECT_EQ(lists.RunningCount(), 0u);
  EXPECT_EQ(lists.CompletedCount(), 1u);
  EXPECT_EQ(logged, std::vector<std::string>{"Unable to start a thread for script x.tvr."});
}

TEST(RunListsAbandonTest, AnOwnerLeftWithARunningThreadIsFreedByItsLastFinish) {
  Board board;
  std::atomic<int> answer{0};  // 1: told to free the owner, 2: not told
  RunLists<FakeRun> lists{[](const std::string&) {}};
  board.lists = &lists;
  auto run = std::make_unique<FakeRun>(board, "a");
  run->finish_answer = &answer;
  ASSERT_TRUE(lists.Queue(std::move(run)));
  board.WaitStarted(1);
  lists.BeginStopping();
  // False means a thread is still running, and its Finished call will then answer true: it is the
  // one to free the owner. Here the owner is a local, so the thread just records the answer.
  EXPECT_FALSE(lists.AbandonWhenIdle());
  board.Release("a");
  for (int i = 0; i < 10000 && answer == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(lists.AbandonWhenIdle());
}

TEST_F(RunListsTest, BlockingRunsWriteCompletedAndBlockingWords) {
  lists.SetStatisticsBlock(&block);
  lists.BlockingBegan();
  lists.BlockingBegan();
  // Completion is counted at the end of a blocking run: two begun and one ended give completed 1
  // and blocking 1.
  lists.BlockingEnded();
  EXPECT_EQ(block.completed, 1u);
  EXPECT_EQ(block.blocking, 1u);
  lists.BlockingEnded();
  EXPECT_EQ(block.completed, 2u);
  EXPECT_EQ(block.blocking, 0u);
}

}  // namespace
}  // namespace tovra
