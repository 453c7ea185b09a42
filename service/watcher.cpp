#include "service/watcher.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

namespace tovra {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t MillisecondsSince(Clock::time_point began) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
}

}  // namespace

void RunWatcher(const WatchedEvents& events, std::int64_t timeout_ms, WatcherActions& actions, ILogger& logger,
                WaitFunction wait) {
  logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 100, "WatcherThread starting");
  const std::vector<Waitable*> all = {events.shutdown, events.reset, events.channels};
  for (;;) {
    const Clock::time_point began = Clock::now();
    int which = wait(all, timeout_ms);
    // A time-out long before its time is a failed wait (a real one may end
    // a little early on the millisecond clock).
    if (which == kWaitTimeout && (timeout_ms == kInfinite || 2 * MillisecondsSince(began) < timeout_ms)) {
      // The wait failed. Only the shutdown event is looked at for a while,
      // and the whole wait is not tried again before the pause is over.
      const Clock::time_point failed = Clock::now();
      if (wait({events.shutdown}, kWatcherRetryMs) != 0) {
        const std::int64_t left = kWatcherRetryMs - MillisecondsSince(failed);
        if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
        continue;
      }
      which = 0;
    }
    if (which == kWaitTimeout) {
      actions.FreeUnusedModules();
    } else if (which == 1) {
      actions.ResetScriptFolders();
    } else if (which == 2) {
      actions.UpdateChannels();
    } else if (which == 0) {
      actions.ShutDown();
      break;
    }
  }
  logger.Log(EVENTLOG_INFORMATION_TYPE, 0, EVMSG_INFORMATION, 100, "WatcherThread stopping");
}

WatcherThread::WatcherThread(ILogger& logger, std::int64_t notice_ms) : logger_(logger), notice_ms_(notice_ms) {}

WatcherThread::~WatcherThread() {
  if (thread_.joinable()) thread_.detach();
}

bool WatcherThread::Start(std::function<void()> run) {
  done_.Reset();
  try {
    thread_ = std::thread([this, run = std::move(run)] {
      run();
      done_.Set();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void WatcherThread::Join() {
  if (!thread_.joinable()) return;
  Waitable* done = &done_;
  if (WaitAny({done}, notice_ms_) != 0)
    logger_.Log(EVENTLOG_WARNING_TYPE, 0, EVMSG_INFORMATION, kLogLevelStartStop,
                "The watcher thread has not ended yet; shut-down waits for it.");
  thread_.join();
}

}  // namespace tovra
