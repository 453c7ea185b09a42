#include "script/run/run_stop.h"

#include "platform/wait.h"

#include <condition_variable>
#include <mutex>

namespace tovra {
namespace {

thread_local const std::atomic<bool>* current_flag = nullptr;

// One wake-up for every sleeping run of the process: a stop is rare, and a
// sleeper woken for another run's stop just goes back to sleep.
std::mutex& SleepMutex() {
  static std::mutex mutex;
  return mutex;
}

std::condition_variable& SleepWake() {
  static std::condition_variable wake;
  return wake;
}

}  // namespace

RunStopBinding::RunStopBinding(const std::atomic<bool>* flag) : previous_(current_flag) { current_flag = flag; }

RunStopBinding::~RunStopBinding() { current_flag = previous_; }

bool RunStopRequested() { return current_flag && current_flag->load(std::memory_order_acquire); }

bool SleepUnlessStopped(std::chrono::milliseconds time, bool forever) {
  std::unique_lock lock(SleepMutex());
  if (forever) {
    SleepWake().wait(lock, [] { return RunStopRequested(); });
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + time;
  return !SleepWake().wait_until(lock, deadline, [] { return RunStopRequested(); });
}

void WakeStoppedRuns() {
  // Taking the lock orders the flags set before against a sleeper that has
  // looked at its flag but not yet started to wait.
  { std::lock_guard lock(SleepMutex()); }
  SleepWake().notify_all();
  WakeAllWaits();  // the waits for processes, events and messages
}

}  // namespace tovra
