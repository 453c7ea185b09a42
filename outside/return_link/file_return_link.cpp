#include "outside/return_link/file_return_link.h"

#include "platform/files.h"
#include "platform/home.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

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

std::string OutboxRoot() { return HomeSubdir("ack") + "/outbox"; }

std::string DueFile(const zqID& session) { return ReportOutbox(session) + ".due"; }

// The session's due time beside its outbox: whole seconds since 1970 in
// decimal. Written under a hidden name and renamed over the old one, so that
// a stop part way leaves the old time or the new one, never half of either.
void WriteDue(const zqID& session, Clock::time_point when) {
  const std::string path = DueFile(session);
  const std::string part = OutboxRoot() + "/." + SessionName(session) + ".due";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  const std::string text = std::to_string(std::max<std::int64_t>(seconds, 0)) + "\n";
  if (!CreateDirectoryTree(OutboxRoot())) return;
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (::close(fd) == 0 && whole && std::rename(part.c_str(), path.c_str()) == 0) return;
  std::remove(part.c_str());
}

// A due time as WriteDue left it; none for a missing or unreadable file,
// whose reports are then taken as due.
std::optional<Clock::time_point> ReadDue(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[24];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  std::uint64_t seconds = 0;
  if (n <= 0) return std::nullopt;
  const auto [end, fault] = std::from_chars(text, text + n, seconds);
  if (fault != std::errc() || end == text || end == text + n || *end != '\n') return std::nullopt;
  return Clock::time_point{std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, kLatestSeconds)))};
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
    KeepDue(session);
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
      // Not begin(): an earlier delivery may have been scheduled meanwhile.
      pending_.erase(first);
      KeepDue(session);
      if (pending_.empty()) ModuleObjectDestroyed();
    }
  }

  // The session's next delivery beside its outbox, for a restart; none
  // pending: nothing there. With lock_ held.
  void KeepDue(const zqID& session) {
    const auto next = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.second == session; });
    if (next == pending_.end()) {
      std::remove(DueFile(session).c_str());
    } else {
      WriteDue(session, next->first);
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

void RescheduleReportOutbox() {
  const std::string root = OutboxRoot();
  std::vector<DirEntry> entries;
  if (!ListDirectory(root, entries)) return;
  for (const DirEntry& e : entries) {
    zqID session{};
    // Only the folders this link names: a session id in its own spelling.
    if (!e.is_directory || !zqIDFromText(e.name.c_str(), &session) || SessionName(session) != e.name) continue;
    std::vector<DirEntry> reports;
    const bool waiting = ListDirectory(root + "/" + e.name, reports) &&
                         std::any_of(reports.begin(), reports.end(), [](const DirEntry& r) { return !r.is_directory; });
    if (!waiting) {
      std::remove(DueFile(session).c_str());
      continue;
    }
    TheCourier().Schedule(session, ReadDue(DueFile(session)).value_or(Clock::time_point{}));
  }
}

FileReturnLink::FileReturnLink() {
  // Once a load of the module: the first link made after a restart takes up
  // what the last run left waiting.
  static std::once_flag rescheduled;
  std::call_once(rescheduled, RescheduleReportOutbox);
}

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
