// The database thread's queue: load requests and the operator's changes, in
// the order they were made.
//
// - A burst of loads costs one: a load that has another load queued after it
//   is dropped and hands its kind on, and a full reload wins over polls. A
//   load therefore runs after every change queued before the last load, and
//   changes always run in their order.
// - Once closed, the queue hands out the changes still in it and then Quit;
//   loads are dropped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tovra::viewer {

enum class RequestKind {
  Reload,
  Poll,
  RemoveFileEntry,     // rows (each with its file or not), notify: tell the files pane of each
  RemoveTransmission,  // rows: transmission ids, each with its files or not
  ClearLog,            // flag: delete the files
  SetIgnore,           // guid, value
  RemoveSelectiveItem, // guid
  RemoveAllSelectiveItems,
  Quit,
};

// A log row to delete: its key, and whether its file or files go too.
struct LogDeletion {
  std::uint32_t key = 0;
  bool with_files = false;
  bool operator==(const LogDeletion&) const = default;
};

struct Request {
  Request() = default;
  explicit Request(RequestKind k, std::uint32_t request_key = 0, bool request_flag = false, bool request_notify = false)
      : kind(k), key(request_key), flag(request_flag), notify(request_notify) {}

  RequestKind kind = RequestKind::Quit;
  std::uint32_t key = 0;
  bool flag = false;
  bool notify = false;
  std::string guid;
  std::int32_t value = 0;
  std::vector<LogDeletion> rows;
};

inline bool IsLoad(RequestKind kind) { return kind == RequestKind::Reload || kind == RequestKind::Poll; }

class RequestQueue {
 public:
  // False once the queue is closed.
  bool Push(Request request);
  // Waits for the next request; Quit once closed and drained.
  Request Take();
  // The next request if one is queued.
  bool TryTake(Request& out);
  void Close();
  // Waits until everything taken before has been done (Done) and nothing is
  // queued.
  void WaitIdle();
  // The work last taken is done.
  void Done();

 private:
  bool TakeLocked(Request& out);

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Request> queue_;
  bool closed_ = false;
  bool busy_ = false;
};

}  // namespace tovra::viewer
