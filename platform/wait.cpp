/*
 * Turns waiting on kernel descriptors into waits on objects, with a way to stop them from outside.
 * WaitAny polls the descriptors and then lets TryAcquire decide whether a readable object was
 * really won. WaitOrKilled builds on it, adding the thread's kill flag and a private wake event to
 * the caller's object, and asks the stop check before each round. The kill flag is kept per
 * thread, while the stop check and the set of wake events are shared by the process.
 */
#include "platform/wait.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tovra {
namespace {

thread_local KillFlag* current_kill_flag = nullptr;

using Clock = std::chrono::steady_clock;

// Recomputed before each poll, so interrupted or lost rounds do not lengthen the wait. Less than a
// millisecond left truncates to 0, which makes the next poll the last look.
int PollTimeout(std::int64_t timeout_ms, Clock::time_point deadline) {
  if (timeout_ms < 0) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  // poll takes an int; longer waits simply poll again.
  return left > 1000000000 ? 1000000000 : static_cast<int>(left);
}

}  // namespace

int WaitAny(const std::vector<Waitable*>& objects, std::int64_t timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  std::vector<pollfd> fds(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    // poll skips a negative descriptor and leaves its revents 0, so a null object is never
    // dereferenced below.
    fds[i].fd = objects[i] ? objects[i]->WaitFd() : -1;
    fds[i].events = POLLIN;
  }
  for (;;) {
    const int wait = PollTimeout(timeout_ms, deadline);
    const int n = poll(fds.data(), fds.size(), wait);
    if (n < 0 && errno != EINTR) return kWaitTimeout;
    if (n > 0) {
      for (size_t i = 0; i < fds.size(); ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && objects[i]->TryAcquire()) return static_cast<int>(i);
      }
    }
    // A signal taken by another waiter first sends this one back to waiting.
    if (wait == 0) return kWaitTimeout;
  }
}

// Non-blocking mode lets Reset on an unset event, or a TryAcquire that lost the race, return at
// once.
Event::Event(bool manual_reset, bool initially_set)
    : fd_(eventfd(initially_set ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)), manual_reset_(manual_reset) {
  if (fd_ < 0) throw std::runtime_error("eventfd failed");
}

Event::~Event() { close(fd_); }

void Event::Set() {
  const std::uint64_t one = 1;
  // A full counter is still signalled, so a failed write loses nothing.
  [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

void Event::Reset() {
  std::uint64_t count;
  [[maybe_unused]] ssize_t n = read(fd_, &count, sizeof count);
}

bool Event::IsSet() const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// Reading takes the whole counter: after three Sets one read gets 3 and leaves 0, so one waiter
// wins. A manual-reset event is only looked at and stays set.
bool Event::TryAcquire() {
  if (manual_reset_) return IsSet();
  std::uint64_t count;
  return read(fd_, &count, sizeof count) == sizeof count;
}

KillFlag* CurrentKillFlag() { return current_kill_flag; }

ScopedKillFlag::ScopedKillFlag(KillFlag* flag) : previous_(current_kill_flag) { current_kill_flag = flag; }

ScopedKillFlag::~ScopedKillFlag() { current_kill_flag = previous_; }

namespace {

std::atomic<StopCheck> stop_check{nullptr};

// The wake-up event of every WaitOrKilled in progress.
std::mutex waiters_mutex;
// Never freed, so it stays usable during static destruction. The pointers lead to events on the
// waiting threads' stacks, valid only while registered.
std::set<Event*>& Waiters() {
  static auto* waiters = new std::set<Event*>;
  return *waiters;
}

bool StopRequested() {
  // Loaded once, so a concurrent SetStopCheck(nullptr) cannot come between the test and the call.
  const StopCheck check = stop_check.load();
  return check && check();
}

}  // namespace

void SetStopCheck(StopCheck check) { stop_check.store(check); }

void WakeAllWaits() {
  std::lock_guard<std::mutex> lock(waiters_mutex);
  for (Event* e : Waiters()) e->Set();
}

int WaitOrKilled(Waitable* object, std::int64_t timeout_ms) {
  Event wake(false);
  {
    std::lock_guard<std::mutex> lock(waiters_mutex);
    Waiters().insert(&wake);
  }
  // Registered before the first look, so that no stop falls between the two.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  int result = kWaitTimeout;
  for (;;) {
    if (StopRequested()) {
      result = 1;
      break;
    }
    const std::int64_t left =
        timeout_ms < 0 ? kInfinite
                       : std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       deadline - Clock::now())
                                                       .count());
    // Index 2, the wake event, only leads back to the stop check: a 500 ms wait woken after 200 ms
    // goes on for 300. If object and kill flag are both ready, the object wins.
    const int r = WaitAny({object, CurrentKillFlag(), &wake}, left);
    if (r == 0 || r == 1 || r == kWaitTimeout) {
      result = r;
      break;
    }
  }
  // Unregistering under the lock keeps WakeAllWaits from setting an event that is already
  // destroyed.
  std::lock_guard<std::mutex> lock(waiters_mutex);
  Waiters().erase(&wake);
  return result;
}

}  // namespace tovra
