// The stop request of the script run on this thread. Long waits inside
// functions that never see the script context (a sleep, a wait for a child
// process) look here, so that the engine can end a run that waits without
// terminating its thread.
#pragma once

#include <atomic>
#include <chrono>

namespace tovra {

// Makes `flag` the stop flag of the run on this thread while the object
// lives; a nested run (a blocking run started from a script) binds its own and
// the outer one is restored afterwards.
class RunStopBinding {
 public:
  explicit RunStopBinding(const std::atomic<bool>* flag);
  RunStopBinding(const RunStopBinding&) = delete;
  RunStopBinding& operator=(const RunStopBinding&) = delete;
  ~RunStopBinding();

 private:
  const std::atomic<bool>* previous_;
};

// True when the run on this thread was asked to stop; false on a thread
// without a run.
bool RunStopRequested();

// Waits `time`, or without limit when `forever`; answers false as soon as
// the run on this thread is asked to stop (at once when it already was).
bool SleepUnlessStopped(std::chrono::milliseconds time, bool forever = false);

// Wakes every SleepUnlessStopped so that it looks at its flag again; call it
// after setting one or more stop flags.
void WakeStoppedRuns();

}  // namespace tovra
