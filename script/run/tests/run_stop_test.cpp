/*
 * Exercises RunStopBinding, which ties the current thread to a stop flag, and SleepUnlessStopped,
 * which returns false once that flag is set and true when its time runs out. The flag is set first
 * and WakeStoppedRuns called after it, so that a woken sleeper finds the new value.
 */
#include "script/run/run_stop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace tovra {
namespace {

using namespace std::chrono_literals;

TEST(RunStopTest, SleepEndsEarlyOnlyForTheStoppedRun) {
  std::atomic<bool> stopped_flag{false}, other_flag{false};
  auto sleeper = [](std::atomic<bool>* flag, bool forever) {
    RunStopBinding bind(flag);
    return SleepUnlessStopped(60s, forever);
  };
  auto stopped = std::async(std::launch::async, sleeper, &stopped_flag, false);
  auto forever = std::async(std::launch::async, sleeper, &stopped_flag, true);
  auto other = std::async(std::launch::async, sleeper, &other_flag, false);
  std::this_thread::sleep_for(50ms);
  stopped_flag = true;
  WakeStoppedRuns();
  EXPECT_FALSE(stopped.get());
  EXPECT_FALSE(forever.get());
  // WakeStoppedRuns takes no flag, so this sleeper has to stay asleep because its own flag is
  // still false.
  EXPECT_EQ(other.wait_for(50ms), std::future_status::timeout);
  other_flag = true;
  WakeStoppedRuns();
  EXPECT_FALSE(other.get());
}

TEST(RunStopTest, BindingNestsAndAThreadWithoutRunSleepsItsTime) {
  EXPECT_FALSE(RunStopRequested());
  EXPECT_TRUE(SleepUnlessStopped(1ms));
  std::atomic<bool> outer{true}, inner{false};
  {
    RunStopBinding a(&outer);
    EXPECT_TRUE(RunStopRequested());
    {
      RunStopBinding b(&inner);
      EXPECT_FALSE(RunStopRequested());
    }
    EXPECT_TRUE(RunStopRequested());
    EXPECT_FALSE(SleepUnlessStopped(60s));  // already stopped: no wait
  }
  EXPECT_FALSE(RunStopRequested());
}

}  // namespace
}  // namespace tovra
