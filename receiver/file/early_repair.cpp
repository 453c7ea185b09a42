#include "receiver/file/early_repair.h"

#include "codec/codec_result.h"
#include "codec/pavick/pavick.h"

#include <atomic>
#include <system_error>

namespace tovra {
namespace {

// The threads beyond each reception's first that the process's receptions
// may have at once: each holds a decode's buffers while it works, and takes
// a processor from the rest.
std::atomic<std::size_t> gSharedInUse{0};

std::size_t SharedThreads() {
  static const std::size_t most = std::thread::hardware_concurrency() / 4;
  return most;
}

bool TakeShared() {
  if (++gSharedInUse <= SharedThreads()) return true;
  --gSharedInUse;
  return false;
}

}  // namespace

bool EarlyRepairs::StartThread() {
  const bool shared = !threads_.empty();
  if (shared && !TakeShared()) return false;
  try {
    threads_.emplace_back([this] { Run(); });
  } catch (const std::system_error&) {
    if (shared) --gSharedInUse;
    return false;
  }
  if (shared) ++shared_;
  return true;
}

bool EarlyRepairs::Add(FileReceiveState& file, int code, std::uint32_t packet_bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  if (threads_.empty()) {
    finishing_ = false;
    if (!StartThread()) return false;
  } else if (idle_ == 0 && threads_.size() < kMostThreads) {
    StartThread();  // every thread busy: one more, where one can be had
  }
  queue_.push_back({&file, code, packet_bytes});
  cv_.notify_one();
  return true;
}

void EarlyRepairs::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [&] { return finishing_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;
    Job job = queue_.front();
    queue_.pop_front();
    lock.unlock();
    // The file takes no packets while this runs: its path and bitmap stay
    // as they were given.
    const FileReceiveState& f = *job.file;
    job.answer = TovraFPavickFile(f.TempDataPath().c_str(), job.code, job.packet_bytes, f.Bitmap().Data(),
                                  static_cast<int>(f.Bitmap().Size()));
    lock.lock();
    done_.push_back(job);
  }
}

void EarlyRepairs::Finish() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    finishing_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (std::thread& t : threads) t.join();
  gSharedInUse -= shared_;
  shared_ = 0;
  for (const Job& job : done_) job.file->EndEarlyRepair(job.answer >= 0, (job.answer & kCodecRebuilt) != 0);
  done_.clear();
}

}  // namespace tovra
