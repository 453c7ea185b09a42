#include "platform/named_event.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/home.h"
#include "platform/object_name.h"

namespace tovra {
namespace {

// Events of this process by FIFO path, so that a second Create shares the
// first one as a second CreateEvent of the same name would. Made with the
// first event and freed with the last, not at exit: an event may outlive the
// statics of its file, and a plug-in module that carries this code may be
// unloaded, taking any pointer to a table that lived on with it.
std::mutex registry_mutex;
using EventTable = std::map<std::string, std::weak_ptr<NamedEvent>>;
EventTable* registry = nullptr;

EventTable& Registry() {
  if (!registry) registry = new EventTable;
  return *registry;
}

std::string EventsDir() { return RunDir() + "/events"; }

void Drain(int fd) {
  char buffer[256];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

std::string NamedEventPath(const std::string& name) {
  const std::string bare = BareObjectName(name);
  return bare.empty() ? std::string() : EventsDir() + "/" + bare;
}

NamedEvent::NamedEvent(const std::string& name, const std::string& path, int fd, bool manual_reset)
    : name_(name), path_(path), fd_(fd), manual_reset_(manual_reset) {}

std::shared_ptr<NamedEvent> NamedEvent::Create(const std::string& name, bool manual_reset, bool initially_set) {
  const std::string path = NamedEventPath(name);
  if (path.empty()) return nullptr;
  std::lock_guard<std::mutex> lock(registry_mutex);
  if (registry) {
    auto it = registry->find(path);
    if (it != registry->end()) {
      if (auto existing = it->second.lock()) return existing;
    }
  }

  // Every local user may set the station's events: a sticky folder they can
  // reach and FIFOs they can write.
  if (!CreateDirectoryTree(EventsDir(), 0755)) return nullptr;
  chmod(EventsDir().c_str(), 01777);
  // Another process holding the FIFO owns the event; a second holder would
  // take its signals.
  const int probe = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (probe >= 0) {
    close(probe);
    errno = EEXIST;
    return nullptr;
  }
  if (mkfifo(path.c_str(), 0666) != 0 && errno != EEXIST) return nullptr;
  chmod(path.c_str(), 0666);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return nullptr;
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  // Bytes left by setters of an earlier holder belong to that event's life.
  Drain(fd);
  auto event = std::make_shared<NamedEvent>(name, path, fd, manual_reset);
  if (initially_set) event->Set();
  Registry()[path] = event;
  return event;
}

NamedEvent::~NamedEvent() {
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (registry) {
      auto it = registry->find(path_);
      if (it != registry->end() && it->second.expired()) {
        registry->erase(it);
        unlink(path_.c_str());
      }
      if (registry->empty()) {
        delete registry;
        registry = nullptr;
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

void NamedEvent::Reset() { Drain(fd_); }

bool NamedEvent::TryAcquire() {
  if (manual_reset_) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
  char buffer[256];
  const ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n <= 0) return false;
  Drain(fd_);
  return true;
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
