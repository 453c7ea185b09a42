/*
 * Passes requests between threads under one mutex and one condition variable. Take and TryTake
 * share TakeLocked, which merges loads and sets busy_; the taker must call Done after the work, or
 * WaitIdle keeps waiting until the queue is closed.
 */
#include "viewer/model/request_queue.h"

#include <algorithm>

namespace tovra::viewer {

bool RequestQueue::Push(Request request) {
  {
    std::lock_guard hold(lock_);
    if (closed_) return false;
    queue_.push_back(std::move(request));
  }
  // Take and WaitIdle wait on the same variable, so waking just one thread could wake the wrong
  // one.
  changed_.notify_all();
  return true;
}

bool RequestQueue::TakeLocked(Request& out) {
  bool reload = false;
  while (!queue_.empty()) {
    Request next = std::move(queue_.front());
    queue_.pop_front();
    if (!IsLoad(next.kind)) {
      out = std::move(next);
      busy_ = true;
      return true;
    }
    if (closed_) continue;
    reload = reload || next.kind == RequestKind::Reload;
    const auto later = std::find_if(queue_.begin(), queue_.end(), [](const Request& r) { return IsLoad(r.kind); });
    if (later != queue_.end()) {
      // The later load takes this one's kind; the changes between run first.
      if (reload) later->kind = RequestKind::Reload;
      reload = false;
      continue;
    }
    out = Request{};
    out.kind = reload ? RequestKind::Reload : RequestKind::Poll;
    busy_ = true;
    return true;
  }
  if (closed_) {
    // A fresh Request has kind Quit, so each further Take answers Quit again.
    out = Request{};
    return true;
  }
  return false;
}

Request RequestQueue::Take() {
  std::unique_lock hold(lock_);
  Request out;
  changed_.wait(hold, [&] { return TakeLocked(out); });
  return out;
}

bool RequestQueue::TryTake(Request& out) {
  std::lock_guard hold(lock_);
  if (queue_.empty()) return false;
  return TakeLocked(out);
}

void RequestQueue::Close() {
  {
    std::lock_guard hold(lock_);
    closed_ = true;
  }
  changed_.notify_all();
}

void RequestQueue::Done() {
  {
    std::lock_guard hold(lock_);
    busy_ = false;
  }
  changed_.notify_all();
}

void RequestQueue::WaitIdle() {
  std::unique_lock hold(lock_);
  changed_.wait(hold, [&] { return closed_ || (!busy_ && queue_.empty()); });
}

}  // namespace tovra::viewer
