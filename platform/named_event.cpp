#include "platform/named_event.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/home.h"
#include "platform/object_name.h"

namespace tovra {
namespace {

// Events of this process by FIFO path, so that a second Create shares the
// first one. This library is one per process, so every module that waits on
// an event sees the same object and the same signals. Made with the first
// event and freed with the last, not at exit: an event may outlive the
// statics of this file.
std::mutex table_mutex;
using EventTable = std::map<std::string, std::weak_ptr<NamedEvent>>;
EventTable* table = nullptr;

EventTable& Table() {
  if (!table) table = new EventTable;
  return *table;
}

std::string EventsDir() { return RunDir() + "/events"; }

// The station's user may hold and read the FIFO; the administrators' group
// may only write to it, that is, set the event.
constexpr mode_t kOwnerBits = 0600;
constexpr mode_t kGroupBits = 0020;

bool DrainFd(int fd) {
  char buffer[256];
  bool any = false;
  while (read(fd, buffer, sizeof buffer) > 0) any = true;
  return any;
}

std::shared_ptr<NamedEvent> Refused(NamedObjectError* error, NamedObjectFault fault, std::string text) {
  Refuse(error, fault, std::move(text));
  return nullptr;
}

}  // namespace

std::string NamedEventPath(const std::string& name) {
  const std::string bare = BareObjectName(name);
  return bare.empty() ? std::string() : EventsDir() + "/" + bare;
}

NamedEvent::NamedEvent(const std::string& name, const std::string& path, int fd, bool manual_reset)
    : name_(name), path_(path), fd_(fd), manual_reset_(manual_reset) {}

std::shared_ptr<NamedEvent> NamedEvent::Create(const std::string& name, bool manual_reset, bool initially_set,
                                               NamedObjectError* error) {
  const std::string path = NamedEventPath(name);
  if (path.empty()) return Refused(error, NamedObjectFault::kBadName, "\"" + name + "\" cannot name an event");
  std::lock_guard<std::mutex> lock(table_mutex);
  if (table) {
    auto it = table->find(path);
    if (it != table->end()) {
      if (auto existing = it->second.lock()) return existing;
    }
  }

  RunFolderAccess access;
  if (!OpenRunFolder(&access, error) || !OpenRunSubfolder(EventsDir(), access, error)) return nullptr;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    // Only a FIFO of the station's user is ours to hold: whoever holds
    // another would take the event's signals.
    if (!S_ISFIFO(st.st_mode)) return Refused(error, NamedObjectFault::kForeign, path + " is not a FIFO");
    if (st.st_uid != geteuid())
      return Refused(error, NamedObjectFault::kForeign,
                     path + " belongs to uid " + std::to_string(st.st_uid) + ", not to the station's user (uid " +
                         std::to_string(geteuid()) + ")");
    // Another process holding the FIFO owns the event; a second holder
    // would take its signals.
    const int probe = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (probe >= 0) {
      close(probe);
      return Refused(error, NamedObjectFault::kHeld, path + " is held by another process");
    }
  } else if (errno != ENOENT) {
    return Refused(error, NamedObjectFault::kFailed, path + ": " + std::strerror(errno));
  } else if (mkfifo(path.c_str(), kOwnerBits) != 0 && errno != EEXIST) {
    return Refused(error, NamedObjectFault::kFailed, path + ": " + std::strerror(errno));
  }
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Refused(error, NamedObjectFault::kFailed, path + ": " + std::strerror(errno));
  if (!FitRunObject(fd, path, S_IFIFO, kOwnerBits, kGroupBits, access, error)) {
    close(fd);
    return nullptr;
  }
  // Bytes left by setters of an earlier holder belong to that event's life.
  DrainFd(fd);
  auto event = std::make_shared<NamedEvent>(name, path, fd, manual_reset);
  if (initially_set) event->Set();
  Table()[path] = event;
  return event;
}

NamedEvent::~NamedEvent() {
  {
    std::lock_guard<std::mutex> lock(table_mutex);
    if (table) {
      auto it = table->find(path_);
      if (it != table->end() && it->second.expired()) {
        table->erase(it);
        unlink(path_.c_str());
      }
      if (table->empty()) {
        delete table;
        table = nullptr;
      }
    }
  }
  close(fd_);
}

void NamedEvent::Set() {
  const char one = 1;
  // A full pipe is still signalled, so a failed write loses nothing.
  [[maybe_unused]] ssize_t n = write(fd_, &one, 1);
}

void NamedEvent::Reset() { DrainFd(fd_); }

bool NamedEvent::Drained() {
  if (!DrainFd(fd_)) return false;
  signals_.fetch_add(1);
  return true;
}

bool NamedEvent::TryAcquire() {
  if (manual_reset_) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
  return Drained();
}

std::uint64_t NamedEvent::Signals() {
  Drained();
  return signals_.load();
}

bool SetNamedEvent(const std::string& name) {
  const std::string path = NamedEventPath(name);
  if (path.empty()) return false;
  // Non-blocking write-only open fails with ENXIO when nobody holds the FIFO.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
  if (ok) {
    const char one = 1;
    ok = write(fd, &one, 1) == 1 || errno == EAGAIN;
  }
  close(fd);
  return ok;
}

}  // namespace tovra
