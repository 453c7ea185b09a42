#include "outside/return_link/file_return_link.h"

#include "platform/files.h"
#include "platform/home.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace tovra {
namespace {

constexpr std::uint64_t kUnitsPerSecond = 10000000;
constexpr std::uint64_t kSecondsTo1970 = 11644473600ull;

using Clock = std::chrono::system_clock;

std::string SessionName(const zqID& session) {
  char text[kzqIDTextSize];
  zqIDToTextBuffer(session, text, sizeof text);
  return text;
}

// A sender's delay and spread reach past what the clock counts in
// nanoseconds; such a time waits until the latest it safely holds.
constexpr std::uint64_t kLatestSeconds = 4000000000ull;  // since 1970, in 2096

Clock::time_point TimeOf(std::uint64_t filetime) {
  const std::uint64_t seconds = filetime / kUnitsPerSecond;
  if (seconds <= kSecondsTo1970) return Clock::time_point{};
  const std::uint64_t since1970 = std::min(seconds - kSecondsTo1970, kLatestSeconds);
  return Clock::time_point{std::chrono::seconds(static_cast<std::int64_t>(since1970))};
}

// Moves every regular file of the session's outbox to its delivered folder.
void Deliver(const zqID& session) {
  const std::string from = ReportOutbox(session);
  const std::string to = ReportDelivered(session);
  std::vector<DirEntry> entries;
  if (!ListDirectory(from, entries) || entries.empty() || !CreateDirectoryTree(to)) return;
  for (const DirEntry& e : entries) {
    if (e.is_directory) continue;
    const std::string source = from + "/" + e.name;
    // The newest report of a transmission replaces one delivered before.
    [[maybe_unused]] const int r = std::rename(source.c_str(), (to + "/" + e.name).c_str());
  }
}

// The module's deliveries in time order, made on a thread that runs while
// any is pending.
class Courier {
 public:
  ~Courier() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Schedule(const zqID& session, Clock::time_point when) {
    std::lock_guard<std::mutex> hold(lock_);
    if (pending_.empty()) {
      ModuleObjectCreated();  // the module stays loaded until they are out
      if (thread_.joinable()) thread_.join();  // it ended its last round
      thread_ = std::thread([this] { Run(); });
    }
    pending_.emplace(when, session);
    wake_.notify_all();
  }

  int Pending() {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(pending_.size());
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_ && !pending_.empty()) {
      const auto first = pending_.begin();
      if (Clock::now() < first->first) {
        wake_.wait_until(hold, first->first);
        continue;
      }
      const zqID session = first->second;
      hold.unlock();
      Deliver(session);
      hold.lock();
      pending_.erase(pending_.begin());
      if (pending_.empty()) ModuleObjectDestroyed();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::multimap<Clock::time_point, zqID> pending_;
  bool stopping_ = false;
  std::thread thread_;
};

Courier& TheCourier() {
  static Courier courier;
  return courier;
}

}  // namespace

std::string ReportOutbox(const zqID& session) { return HomeSubdir("ack") + "/outbox/" + SessionName(session); }
std::string ReportDelivered(const zqID& session) { return HomeSubdir("ack") + "/delivered/" + SessionName(session); }

int PendingReportDeliveries() { return TheCourier().Pending(); }

int FileReturnLink::GetReportDirectory(const zqID* session, const char*, const char*, char* folder, int folder_size) {
  if (!folder || folder_size <= 0) return -1;
  const std::string path = ReportOutbox(session ? *session : zqID{});
  if (path.size() + 1 > static_cast<std::size_t>(folder_size)) return -1;
  std::memcpy(folder, path.c_str(), path.size() + 1);
  return 0;
}

int FileReturnLink::ScheduleReport(const zqID* session, const std::uint64_t* when, int) {
  TheCourier().Schedule(session ? *session : zqID{}, when ? TimeOf(*when) : Clock::time_point{});
  return 0;
}

}  // namespace tovra
