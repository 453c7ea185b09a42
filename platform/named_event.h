// Named events that other processes can set: one FIFO per event in
// $TOVRA_RUN/events/. The creator holds the FIFO open for reading and writing
// for the event's life and is the only one that waits on it; any process that
// may reach the FIFO sets it by writing one byte. A FIFO nobody holds is an
// event that does not exist.
//
// Who may reach them (run_folder.h): the station's user, who makes and holds
// them, and the administrators' group, who may only set them (mode 0620 in a
// folder of mode 02750); nobody else can hold, read or set one. A FIFO under
// the name that is not the station's user's is refused, never held.
//
// One table of events per process, shared by every module loaded into it:
// this code lives in a shared library of its own (libtovra-platform-events.so)
// that everything linking the platform layer uses, so a second Create of a
// name in any module answers the event the first made, as a second
// CreateEvent of the same name would, and an event outlives the module that
// made it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/run_folder.h"
#include "platform/wait.h"

// The library's interface, seen from modules built with hidden symbols.
#define TOVRA_EVENTS_API __attribute__((visibility("default")))

namespace tovra {

class TOVRA_EVENTS_API NamedEvent final : public Waitable {
 public:
  // Creates the event, or opens the one this process already holds under the
  // name. Null when the name is not usable (kBadName), another process holds
  // the event (kHeld), something under the name or the run folder is not the
  // station's user's (kForeign), or the FIFO cannot be made (kFailed); the
  // reason in *error when error is not null.
  static std::shared_ptr<NamedEvent> Create(const std::string& name, bool manual_reset, bool initially_set = false,
                                            NamedObjectError* error = nullptr);
  ~NamedEvent() override;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  void Set();
  void Reset();
  const std::string& Name() const { return name_; }

  int WaitFd() const override { return fd_; }
  bool TryAcquire() override;

  // For an auto-reset event that several parts of the process watch each for
  // itself (every receiver module's receive-directory map): takes what
  // signals are pending, as a wait would, and answers how many times the
  // process has taken the event signalled so far (waits included). A watcher
  // keeps the count it last saw; a greater one means the event was set since.
  std::uint64_t Signals();

  NamedEvent(const std::string& name, const std::string& path, int fd, bool manual_reset);

 private:
  bool Drained();  // true when something was pending

  std::string name_;
  std::string path_;
  int fd_;
  bool manual_reset_;
  std::atomic<std::uint64_t> signals_{0};
};

// Sets the event that some process created under the name: true when a
// holder exists and was signalled.
TOVRA_EVENTS_API bool SetNamedEvent(const std::string& name);

// The FIFO path of a name: a "Global\" prefix names the same event. Empty for
// names that could leave the folder or that no file can carry.
TOVRA_EVENTS_API std::string NamedEventPath(const std::string& name);

}  // namespace tovra
