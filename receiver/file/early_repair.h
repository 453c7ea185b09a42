// EarlyRepairs: the error-correction repairs of one reception's files, run
// on threads of the reception's own while its packets go on coming: one,
// and up to two more while files wait, taken from a few the process shares
// among its receptions (a quarter of its processors). A repair of a small
// file is mostly the file system's work on the temporary folder (the sent
// file made, renamed over the received one, the old one's room given
// back), which one thread does at a fraction of the rate such files come. A sending in the error-correction form is otherwise repaired
// by the chain once its last packet is in, file after file, and the station
// is behind by the sum of them (a tenth of the sending at a tenth lost).
//
// The receiver gives a file here once the sending has passed it and its
// groups can all be rebuilt, with the code its step list starts with; the
// file takes no packets meanwhile (FileReceiveState::BeginEarlyRepair). The
// repair is the chain's own (TovraFPavickFile: the sent file made beside
// the received one and put in its place whole), so a crash on the way
// leaves the received data as it came. Finish, on the receiver's thread,
// waits for them all and tells each file what came of it: one made is kept,
// as after a repair in an earlier sending, and the chain's repair step
// passes it by; one that failed is as it was, for the chain to try.
#pragma once

#include "receiver/core/receive_state.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovra {

class EarlyRepairs {
 public:
  EarlyRepairs() = default;
  ~EarlyRepairs() { Finish(); }
  EarlyRepairs(const EarlyRepairs&) = delete;
  EarlyRepairs& operator=(const EarlyRepairs&) = delete;

  // Queues the repair of file, whose early repair has begun, by code with
  // packets of packet_bytes; false (the file's repair then ends as not made)
  // when no thread can be had for it.
  bool Add(FileReceiveState& file, int code, std::uint32_t packet_bytes);
  // Waits for every queued repair and ends each file's; the thread ends too.
  void Finish();

 private:
  struct Job {
    FileReceiveState* file;
    int code;
    std::uint32_t packet_bytes;
    int answer = 0;
  };
  static constexpr std::size_t kMostThreads = 3;
  void Run();
  // Starts one more thread where one is wanted; false when none could be had.
  bool StartThread();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  std::vector<Job> done_;
  bool finishing_ = false;
  std::size_t idle_ = 0;    // threads waiting for a job
  std::size_t shared_ = 0;  // of threads_, those taken from the process's share
  std::vector<std::thread> threads_;
};

}  // namespace tovra
