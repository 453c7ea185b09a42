// The service's watcher: waits for the shutdown, script-folder reset and
// channels events (in that order, lowest signalled first) and does what each
// asks, until the shutdown event ends it. With a time-out it frees the
// modules no longer in use each time the time-out passes without an event.
//
// A wait that fails (it comes back without an event before half its time
// is over, as a poll over a broken descriptor does) must neither spin nor lose the shutdown event:
// the watcher then waits on the shutdown event alone for a second before it
// tries the whole wait again, and never faster than that.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "component/logger.h"
#include "platform/wait.h"

namespace tovra {

// What the watcher does; each branch also resets its own event.
class WatcherActions {
 public:
  virtual void FreeUnusedModules() = 0;
  virtual void ResetScriptFolders() = 0;
  virtual void UpdateChannels() = 0;
  // The watcher's half of the shut-down; it ends the main loop.
  virtual void ShutDown() = 0;

 protected:
  ~WatcherActions() = default;
};

struct WatchedEvents {
  Waitable* shutdown;
  Waitable* reset;     // null when it could not be made
  Waitable* channels;  // the same
};

using WaitFunction = int (*)(const std::vector<Waitable*>& objects, std::int64_t timeout_ms);

// The pause after a failed wait.
inline constexpr std::int64_t kWatcherRetryMs = 1000;

// Runs the watcher on the calling thread until the shutdown branch has run.
// timeout_ms: kInfinite, or the collection interval.
void RunWatcher(const WatchedEvents& events, std::int64_t timeout_ms, WatcherActions& actions, ILogger& logger,
                WaitFunction wait = &WaitAny);

// How long shut-down waits for the watcher before it says that it still
// waits.
inline constexpr std::int64_t kWatcherEndNoticeMs = 5000;

// The watcher's own thread. Join waits for its end however long that takes:
// what shut-down takes down after it (QPM, the repository, the events, the
// engine) is what a watcher still busy uses. A wait longer than notice_ms is
// logged once.
class WatcherThread {
 public:
  explicit WatcherThread(ILogger& logger, std::int64_t notice_ms = kWatcherEndNoticeMs);
  // A thread never joined is left to the end of the process.
  ~WatcherThread();
  WatcherThread(const WatcherThread&) = delete;
  WatcherThread& operator=(const WatcherThread&) = delete;

  // false: no thread could be made.
  bool Start(std::function<void()> run);
  // Started and not yet joined.
  bool Running() const { return thread_.joinable(); }
  // Waits for the end of a started thread; nothing when none runs.
  void Join();

 private:
  ILogger& logger_;
  std::int64_t notice_ms_;
  std::thread thread_;
  Event done_{true};
};

}  // namespace tovra
