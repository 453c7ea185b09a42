// Named events that other processes can set: one FIFO per event in
// $TOVRA_RUN/events/. The creator holds the FIFO open for reading and writing
// for the event's life and is the only one that waits on it; any process sets
// it by writing one byte. A FIFO nobody holds is an event that does not exist.
#pragma once

#include <memory>
#include <string>

#include "platform/wait.h"

namespace tovra {

class NamedEvent final : public Waitable {
 public:
  // Creates the event, or opens the one this process already holds under the
  // name. Null when the name is not usable, the FIFO cannot be made, or
  // another process holds the event (EEXIST).
  static std::shared_ptr<NamedEvent> Create(const std::string& name, bool manual_reset, bool initially_set = false);
  ~NamedEvent() override;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  void Set();
  void Reset();
  const std::string& Name() const { return name_; }

  int WaitFd() const override { return fd_; }
  bool TryAcquire() override;

  NamedEvent(const std::string& name, const std::string& path, int fd, bool manual_reset);

 private:
  std::string name_;
  std::string path_;
  int fd_;
  bool manual_reset_;
};

// Sets the event that some process created under the name: true when a
// holder exists and was signalled.
bool SetNamedEvent(const std::string& name);

// The FIFO path of a name: a "Global\" prefix names the same event. Empty for
// names that could leave the folder or that no file can carry.
std::string NamedEventPath(const std::string& name);

}  // namespace tovra
