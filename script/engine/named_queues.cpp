/*
 * Hands out places in named queues in arrival order and blocks callers until their turn. Acquire
 * appends a member and sleeps; every departure, a timed-out Acquire included, goes through
 * LeaveLocked, which passes a freed place on through GrantWaiters. One mutex guards the queues,
 * and one condition variable serves them all, so each woken waiter checks its own flag.
 */
#include "script/engine/named_queues.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace tovra {

bool NamedQueues::Acquire(const std::string& name, uint32_t timeout_ms, int max_concurrent, const void* member) {
  std::unique_lock lock(mutex_);
  if (stopped_) return false;
  auto [it, made] = queues_.try_emplace(name);
  Queue& queue = it->second;
  if (made) {
    queue_count_.fetch_add(1);
    queue.max_concurrent = std::max(max_concurrent, 1);
  } else {
    // Membership does not nest: one Leave ends it however often the member acquired.
    for (const auto& m : queue.members)
      if (m->owner == member) return true;
  }
  auto mine = std::make_shared<Member>(Member{member});
  queue.members.push_back(mine);
  GrantWaiters(queue);
  if (mine->granted) return true;

  auto done = [&] { return mine->granted || stopped_; };
  if (timeout_ms == kForever) {
    wake_.wait(lock, done);
  } else {
    wake_.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
  }
  if (mine->granted) return true;
  // The queue still exists: this member kept it alive while it waited.
  LeaveLocked(name, member);
  return false;
}

bool NamedQueues::Leave(const std::string& name, const void* member) {
  std::lock_guard lock(mutex_);
  return LeaveLocked(name, member);
}

void NamedQueues::LeaveAll(const void* member) {
  if (queue_count_.load() == 0) return;
  std::lock_guard lock(mutex_);
  // Names are collected first because LeaveLocked may erase a queue, which would invalidate the
  // loop's iterator.
  std::vector<std::string> names;
  for (const auto& [name, queue] : queues_)
    if (std::any_of(queue.members.begin(), queue.members.end(), [&](const auto& m) { return m->owner == member; }))
      names.push_back(name);
  for (const auto& name : names) LeaveLocked(name, member);
}

void NamedQueues::Stop() {
  {
    // Set under the lock, so no waiter can miss the wake-up between its check and its sleep.
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

bool NamedQueues::LeaveLocked(const std::string& name, const void* member) {
  auto it = queues_.find(name);
  if (it == queues_.end()) return false;
  Queue& queue = it->second;
  auto found = std::find_if(queue.members.begin(), queue.members.end(), [&](const auto& m) { return m->owner == member; });
  if (found == queue.members.end()) return false;
  const bool held = (*found)->granted;
  queue.members.erase(found);
  if (queue.members.empty()) {
    queues_.erase(it);
    queue_count_.fetch_sub(1);
  } else if (held) {
    GrantWaiters(queue);
  }
  return true;
}

// With a maximum of 2 and members held, waiting, waiting, the count starts at 1, the second member
// is granted and the third keeps waiting.
void NamedQueues::GrantWaiters(Queue& queue) {
  int granted = 0;
  for (const auto& m : queue.members) granted += m->granted;
  bool woke = false;
  for (const auto& m : queue.members) {
    if (granted >= queue.max_concurrent) break;
    if (!m->granted) {
      m->granted = true;
      ++granted;
      woke = true;
    }
  }
  if (woke) wake_.notify_all();
}

}  // namespace tovra
