// The engine's asynchronous runs: the queued list in arrival order, the
// running list in start order, the cap on running threads, the counters and
// the statistics block, and the stop stages of shutdown. One lock (the engine
// lock) guards all of it.
//
// `Run` is the context of one run: it has `script_file`, `stack_size`,
// `bool StartThread()` (on success the new thread owns the run and calls
// Finished when it ends) and `void RequestStop()`.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "script/engine/engine_interfaces.h"

namespace tovra {

template <class Run>
class RunLists {
 public:
  static constexpr uint32_t kForever = UINT32_MAX;

  // `log` gets the texts of runs that could not be started.
  explicit RunLists(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
  RunLists(const RunLists&) = delete;
  RunLists& operator=(const RunLists&) = delete;
  // Runs still waiting are destroyed with the lists.
  ~RunLists() = default;

  // Appends a run to the queued list and starts what the cap allows. False,
  // with the run destroyed, once stopping has begun.
  bool Queue(std::unique_ptr<Run> run) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      queued_.push_back(std::move(run));
    }
    StartQueued();
    return true;
  }

  // Moves runs from the head of the queued list to their threads while fewer
  // than the cap are running, then writes the statistics block.
  void StartQueued() {
    std::unique_lock lock(mutex_);
    std::vector<std::string> failed = StartQueuedLocked();
    lock.unlock();
    LogFailed(failed);
  }

  // Called by a run's thread when the run has ended: the run leaves the
  // running list and the next waiting run may start. Once stopping, this is
  // the thread's last touch of the lists. True when the lists were abandoned
  // and this was the last run: the caller then destroys their owner.
  bool Finished(Run* run) {
    std::unique_lock lock(mutex_);
    running_.remove(run);
    ++completed_;
    std::vector<std::string> failed = StartQueuedLocked();
    const bool last = abandoned_ && running_.empty();
    lock.unlock();
    LogFailed(failed);
    return last;
  }

  // The owner is going away: true when no run is left on a thread, so it may
  // go now; otherwise the last Finished answers true.
  bool AbandonWhenIdle() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    return running_.empty();
  }

  // A blocking run on the caller's thread; it neither waits for nor counts
  // against the cap.
  void BlockingBegan() { blocking_.fetch_add(1); }
  void BlockingEnded() {
    std::lock_guard lock(mutex_);
    ++completed_;
    blocking_.fetch_sub(1);
    if (block_) {
      Store(block_->completed, completed_);
      Store(block_->blocking, static_cast<uint32_t>(blocking_.load()));
    }
  }

  // A value above 0 sets the cap and starts waiting runs at once.
  bool SetMaxRunning(int value) {
    if (value <= 0) return false;
    {
      std::lock_guard lock(mutex_);
      max_running_ = value;
    }
    StartQueued();
    return true;
  }
  bool SetStackSize(int value) {
    if (value < 0) return false;
    std::lock_guard lock(mutex_);
    stack_size_ = value;
    return true;
  }
  int MaxRunning() {
    std::lock_guard lock(mutex_);
    return max_running_;
  }
  void SetStatisticsBlock(ScriptEngineStatBlock* block) {
    std::lock_guard lock(mutex_);
    block_ = block;
  }

  size_t RunningCount() {
    std::lock_guard lock(mutex_);
    return running_.size();
  }
  size_t QueuedCount() {
    std::lock_guard lock(mutex_);
    return queued_.size();
  }
  uint32_t CompletedCount() {
    std::lock_guard lock(mutex_);
    return completed_;
  }
  bool Stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  // Shutdown's first stages: from now on nothing starts, and every waiting
  // run is destroyed without running.
  void BeginStopping() {
    std::list<std::unique_ptr<Run>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(queued_);
    }
    StartQueued();  // writes the block, and wakes waiters when nothing runs
  }

  // Waits until no run is left on a thread; false when `ms` ran out first.
  bool WaitUntilIdle(uint32_t ms) {
    std::unique_lock lock(mutex_);
    auto idle = [&] { return running_.empty(); };
    if (ms == kForever) {
      idle_.wait(lock, idle);
      return true;
    }
    return idle_.wait_for(lock, std::chrono::milliseconds(ms), idle);
  }

  // Asks every run still on its thread to stop; answers their script files.
  // The threads unwind and free their runs themselves.
  std::vector<std::string> StopRunning() {
    std::vector<std::string> files;
    std::lock_guard lock(mutex_);
    for (Run* run : running_) {
      run->RequestStop();
      files.push_back(run->script_file);
    }
    return files;
  }

 private:
  // Answers the script files of runs that got no thread. When stopping and
  // idle, it wakes WaitUntilIdle while the lock is still held, so that the
  // lists may be destroyed as soon as the lock is free.
  std::vector<std::string> StartQueuedLocked() {
    std::vector<std::string> failed;
    if (!stopping_) {
      while (!queued_.empty() && static_cast<int>(running_.size()) < max_running_) {
        auto owned = std::move(queued_.front());
        queued_.pop_front();
        owned->stack_size = stack_size_;
        running_.push_back(owned.get());
        if (owned->StartThread()) {
          owned.release();  // the thread owns it now
        } else {
          // A run without a thread would hold a place until shutdown; it is
          // dropped and counted as ended.
          running_.pop_back();
          failed.push_back(owned->script_file);
          ++completed_;
        }
      }
    }
    WriteStatistics();
    if (stopping_ && running_.empty()) idle_.notify_all();
    return failed;
  }
  void LogFailed(const std::vector<std::string>& failed) {
    for (const auto& file : failed) log_("Unable to start a thread for script " + file + ".");
  }
  static void Store(uint32_t& word, uint32_t value) {
    std::atomic_ref<uint32_t>(word).store(value, std::memory_order_relaxed);
  }
  void WriteStatistics() {
    if (!block_) return;
    Store(block_->completed, completed_);
    Store(block_->running, static_cast<uint32_t>(running_.size()));
    Store(block_->queued, static_cast<uint32_t>(queued_.size()));
  }

  std::function<void(const std::string&)> log_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::list<std::unique_ptr<Run>> queued_;
  std::list<Run*> running_;
  int max_running_ = 500;
  int stack_size_ = 0;
  uint32_t completed_ = 0;
  std::atomic<int> blocking_{0};
  ScriptEngineStatBlock* block_ = nullptr;
  bool stopping_ = false;
  bool abandoned_ = false;
};

}  // namespace tovra
