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

}  // namespace tovra
