// Named queues through which scripts limit how many of them do something at
// once: a queue admits up to its maximum number of members at a time and the
// rest wait in arrival order. Members are keyed by the script context that
// asked; a queue exists only while it has members.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tovra {

class NamedQueues {
 public:
  // A timeout that waits without limit.
  static constexpr uint32_t kForever = UINT32_MAX;

  // Makes `member` hold the queue `name`, waiting at most `timeout_ms` for
  // its turn. A new queue admits `max_concurrent` members at once (values
  // below 1 count as 1); an existing queue keeps its own. True when the member
  // holds the queue (also when it already was a member); false when the time
  // ran out or the queues were stopped, and the member has then left.
  bool Acquire(const std::string& name, uint32_t timeout_ms, int max_concurrent, const void* member);
  // Ends the membership (holding or waiting) of `member`; the first waiter in
  // arrival order takes a freed place. False when it was not a member.
  bool Leave(const std::string& name, const void* member);
  // Ends every membership of `member`.
  void LeaveAll(const void* member);

  // Ends every wait at once with false, now and for later calls: the engine
  // is stopping its runs.
  void Stop();

 private:
  struct Member {
    const void* owner;
    bool granted = false;
  };
  struct Queue {
    std::list<std::shared_ptr<Member>> members;  // arrival order
    int max_concurrent = 1;
  };

  // Removes the membership under the lock; answers whether it existed.
  bool LeaveLocked(const std::string& name, const void* member);
  void GrantWaiters(Queue& queue);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::unordered_map<std::string, Queue> queues_;
  // Every context's end asks LeaveAll; this spares the lock while no queue exists.
  std::atomic<size_t> queue_count_{0};
  bool stopped_ = false;
};

}  // namespace tovra
