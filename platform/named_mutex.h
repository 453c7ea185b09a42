// Named mutexes that every process of the machine sees: one lock file per
// name in $TOVRA_RUN/, held with flock(2). The holder is the process that
// created the mutex; the lock goes with the holder, so a process that dies
// leaves no mutex behind. A "Global\" prefix names the same mutex.
//
// The lock files belong to the station's user, mode 0640 with the
// administrators' group (run_folder.h): the group may see whether a mutex is
// held, nobody else may open the file. A lock file under the name that is not
// the station's user's regular file is refused, never locked.
#pragma once

#include <memory>
#include <string>

#include "platform/run_folder.h"

namespace tovra {

class NamedMutex {
 public:
  // Creates the mutex owned by the caller. Null when the name is not usable
  // (kBadName), another holder has it already (kHeld; also a second Create in
  // this process), the lock file or the run folder is not the station's
  // user's (kForeign), or the lock file cannot be made (kFailed); the reason
  // in *error when error is not null.
  static std::unique_ptr<NamedMutex> CreateOwned(const std::string& name, NamedObjectError* error = nullptr);
  // The same over a lock file of the caller's choosing, made with mode (its
  // folder must exist).
  static std::unique_ptr<NamedMutex> CreateOwnedAt(const std::string& path, unsigned mode,
                                                   NamedObjectError* error = nullptr);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  explicit NamedMutex(int fd) : fd_(fd) {}

 private:
  int fd_;
};

// Whether some process holds the mutex of that name now (false also when
// the caller may not open its lock file).
bool NamedMutexExists(const std::string& name);

// The lock file of a name; empty for names that could leave the folder.
std::string NamedMutexPath(const std::string& name);

}  // namespace tovra
