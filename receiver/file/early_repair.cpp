#include "receiver/file/early_repair.h"

#include "codec/codec_result.h"
#include "codec/pavick/pavick.h"

#include <system_error>

namespace tovra {

bool EarlyRepairs::Add(FileReceiveState& file, int code, std::uint32_t packet_bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!thread_.joinable()) {
    finishing_ = false;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  queue_.push_back({&file, code, packet_bytes});
  cv_.notify_one();
  return true;
}

void EarlyRepairs::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return finishing_ || !queue_.empty(); });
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
  {
    std::lock_guard<std::mutex> lock(mu_);
    finishing_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
  for (const Job& job : done_) job.file->EndEarlyRepair(job.answer >= 0, (job.answer & kCodecRebuilt) != 0);
  done_.clear();
}

}  // namespace tovra
