// Child processes started with posix_spawn from an argument vector (never
// through a shell), waited for through a pidfd so that a wait can also wake on
// a kill flag. A child nobody waits for is handed to a reaper thread when its
// object goes, so that no zombie stays behind; a module that does so is never
// unloaded afterwards, since the thread runs its code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wait.h"

namespace tovra {

struct SpawnOptions {
  // Search PATH for a program name without a "/".
  bool search_path = true;
  // Own process group, so that signals to the caller's group miss it.
  bool new_process_group = true;
  // Standard input, output and error on /dev/null, as a process with no console.
  bool detach_stdio = true;
};

class ChildProcess final : public Waitable {
 public:
  // Starts the program argv[0]. Null on failure, with errno set (ENOENT for a
  // program that is not there).
  static std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& argv, const SpawnOptions& options);
  ~ChildProcess() override;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Polls readable once the process has ended.
  int WaitFd() const override { return pidfd_; }
  bool TryAcquire() override;

  // Waits up to timeout_ms (kInfinite: no limit), also waking when the calling
  // thread's kill flag is set: true once the process has ended.
  bool Wait(std::int64_t timeout_ms = kInfinite);
  // The exit code after Wait answered true: the code the process gave, or
  // 128 plus the signal that ended it.
  std::uint32_t ExitCode() const { return exit_code_; }

  ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

 private:
  bool Collect();

  pid_t pid_;
  int pidfd_;
  bool ended_ = false;
  std::uint32_t exit_code_ = 0;
};

// The full path of the running program; empty when it cannot be read.
std::string OwnProgramPath();

}  // namespace tovra
