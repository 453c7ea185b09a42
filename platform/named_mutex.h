// Named mutexes that every process of the machine sees: one lock file per
// name in $TOVRA_RUN/, held with flock(2). The holder is the process that
// created the mutex; the lock goes with the holder, so a process that dies
// leaves no mutex behind. A "Global\" prefix names the same mutex.
#pragma once

#include <memory>
#include <string>

namespace tovra {

class NamedMutex {
 public:
  // Creates the mutex owned by the caller. Null when the name is not usable,
  // the lock file cannot be made, or another holder has it already (also a
  // second Create in this process).
  static std::unique_ptr<NamedMutex> CreateOwned(const std::string& name);
  // The same over a lock file of the caller's choosing, made with mode (its
  // folder must exist).
  static std::unique_ptr<NamedMutex> CreateOwnedAt(const std::string& path, unsigned mode);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  explicit NamedMutex(int fd) : fd_(fd) {}

 private:
  int fd_;
};

// Whether some process holds the mutex of that name now.
bool NamedMutexExists(const std::string& name);

// The lock file of a name; empty for names that could leave the folder.
std::string NamedMutexPath(const std::string& name);

}  // namespace tovra
