// Objects a thread can wait on, each backed by a file descriptor that polls
// readable while the object is signalled, and one wait over several of them.
#pragma once

#include <cstdint>
#include <vector>

namespace tovra {

class Waitable {
 public:
  virtual ~Waitable() = default;
  // Polls readable while the object may be signalled.
  virtual int WaitFd() const = 0;
  // Called when WaitFd polled readable: true when the object really is
  // signalled, consuming the signal of an auto-reset object.
  virtual bool TryAcquire() = 0;
};

// Any descriptor that polls readable when there is something to take.
class ReadableFd final : public Waitable {
 public:
  explicit ReadableFd(int fd) : fd_(fd) {}
  int WaitFd() const override { return fd_; }
  bool TryAcquire() override { return true; }

 private:
  int fd_;
};

// A wait without limit.
inline constexpr std::int64_t kInfinite = -1;
inline constexpr int kWaitTimeout = -1;

// Waits until one of the objects is signalled or timeout_ms pass (kInfinite:
// no limit) and answers the lowest signalled index, or kWaitTimeout. A null
// entry is never signalled. An interrupted poll goes on waiting.
int WaitAny(const std::vector<Waitable*>& objects, std::int64_t timeout_ms);

// An unnamed event over eventfd. A manual-reset event stays signalled until
// Reset; an auto-reset one is reset by the wait that it wakes.
class Event final : public Waitable {
 public:
  explicit Event(bool manual_reset, bool initially_set = false);
  ~Event() override;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;

  int WaitFd() const override { return fd_; }
  bool TryAcquire() override;

 private:
  int fd_;
  bool manual_reset_;
};

// The flag by which a run is told to stop: a manual-reset event, so that any
// wait that includes it wakes at once once it is set.
using KillFlag = Event;

// The kill flag of the script run on the calling thread, or null. Built-in
// functions receive no context, so the run that calls them publishes its
// flag here for their waits.
KillFlag* CurrentKillFlag();

// Publishes a run's kill flag on this thread for the life of the object.
class ScopedKillFlag {
 public:
  explicit ScopedKillFlag(KillFlag* flag);
  ~ScopedKillFlag();
  ScopedKillFlag(const ScopedKillFlag&) = delete;
  ScopedKillFlag& operator=(const ScopedKillFlag&) = delete;

 private:
  KillFlag* previous_;
};

// A second way to stop a run, for code that keeps its stop request as a flag
// of its own: the check answers whether the run on the calling thread should
// stop, and whoever sets such a request calls WakeAllWaits afterwards.
using StopCheck = bool (*)();
void SetStopCheck(StopCheck check);
// Makes every WaitOrKilled of the process look at the stop check again.
void WakeAllWaits();

// Waits for the object, also waking when the calling thread's kill flag is
// set or the stop check answers true (at once when it already does):
// 0 signalled, 1 killed, kWaitTimeout.
int WaitOrKilled(Waitable* object, std::int64_t timeout_ms);

}  // namespace tovra
