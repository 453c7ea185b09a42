/*
 * Starts programs with posix_spawn and follows each one through a pidfd until its exit status has
 * been collected. A ChildProcess collects the status itself when it is waited on; if it is
 * destroyed earlier, it passes the pid and the pidfd to a process-wide Reaper. The Reaper's
 * detached thread starts with the first such child. A child is reaped by one side only, and that
 * side closes the pidfd.
 */
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tovra {
namespace {

int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Collects the children whose objects went before they ended. One thread
// polls their pidfds and a wake-up event, and reaps each as it ends.
class Reaper {
 public:
  static Reaper& Instance() {
    static auto* reaper = new Reaper;  // lives to the end of the process
    return *reaper;
  }

  // Takes over pidfd. The child is listed before the wake-up is set, so the thread finds it when
  // it next builds its poll list.
  void Adopt(pid_t pid, int pidfd) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      children_.push_back({pid, pidfd});
      if (!started_) {
        started_ = true;
        PinThisModule();
        std::thread([this] { Run(); }).detach();
      }
    }
    wake_.Set();
  }

 private:
  struct Child {
    pid_t pid;
    int pidfd;
  };

  // The thread runs for the life of the process. When this code sits in a
  // module that can be unloaded, the module stays loaded from now on.
  static void PinThisModule() {
    // RTLD_NOLOAD finds the module already in memory and RTLD_NODELETE marks it as staying; the
    // handle is not closed.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&PinThisModule), &info) && info.dli_fname)
      dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  }

  void Run() {
    for (;;) {
      std::vector<pollfd> fds{{wake_.WaitFd(), POLLIN, 0}};
      {
        // The lock covers the copying only. Held across poll, it would block Adopt until some
        // child ended.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Child& c : children_) fds.push_back({c.pidfd, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      // A child adopted after the list was copied is not in fds, but the next round copies the
      // list again, so resetting here loses nobody.
      if (fds[0].revents) wake_.Reset();
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        // Matched by descriptor, not by index. Only this thread removes entries and closes their
        // descriptors, so a number in fds still means the same child.
        for (auto it = children_.begin(); it != children_.end(); ++it) {
          if (it->pidfd != fds[i].fd) continue;
          siginfo_t info{};
          waitid(P_PIDFD, it->pidfd, &info, WEXITED | WNOHANG);
          close(it->pidfd);
          children_.erase(it);
          break;
        }
      }
    }
  }

  std::mutex mutex_;
  std::vector<Child> children_;
  bool started_ = false;
  Event wake_{false};
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Spawn(const std::vector<std::string>& argv,
                                                  const SpawnOptions& options) {
  if (argv.empty() || argv[0].empty()) {
    errno = ENOENT;
    return nullptr;
  }
  std::vector<char*> args;
  // The pointers reach into argv's strings, which must stay unchanged until the spawn call
  // returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.detach_stdio) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The child inherits no descriptor of ours but the standard three.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A blocked or ignored signal would otherwise stay so in the new program.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child the leader of a group numbered by its own pid.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = 0;
  const int rc = options.search_path && argv[0].find('/') == std::string::npos
                     ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                     : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error instead of setting errno, so it is copied there for the caller.
  if (rc != 0) {
    errno = rc;
    return nullptr;
  }
  const int pidfd = OpenPidFd(pid);
  if (pidfd < 0) {
    const int e = errno;
    waitpid(pid, nullptr, 0);
    errno = e;
    return nullptr;
  }
  fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  return std::make_unique<ChildProcess>(pid, pidfd);
}

// Once ended_ is set the child has been reaped and only the descriptor is left to close; otherwise
// both pass to the Reaper.
ChildProcess::~ChildProcess() {
  if (ended_) {
    close(pidfd_);
    return;
  }
  Reaper::Instance().Adopt(pid_, pidfd_);
}

bool ChildProcess::Collect() {
  if (ended_) return true;
  siginfo_t info{};
  // With WNOHANG a child still running also gives 0 and leaves si_pid at 0, which is why info
  // starts zeroed.
  if (waitid(P_PIDFD, pidfd_, &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) return false;
  // Reaping works once per child, so ended_ keeps later calls from asking again. A child killed by
  // signal 9 gets code 137.
  ended_ = true;
  exit_code_ = info.si_code == CLD_EXITED ? static_cast<std::uint32_t>(info.si_status)
                                          : 128u + static_cast<std::uint32_t>(info.si_status);
  return true;
}

bool ChildProcess::TryAcquire() { return Collect(); }

bool ChildProcess::Wait(std::int64_t timeout_ms) {
  if (ended_) return true;
  return WaitOrKilled(this, timeout_ms) == 0;
}

std::string OwnProgramPath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no NUL and cuts silently, so a result that fills the buffer may be incomplete
  // and counts as unreadable.
  return n > 0 && static_cast<std::size_t>(n) < sizeof buffer ? std::string(buffer, static_cast<std::size_t>(n))
                                                             : std::string();
}

}  // namespace tovra
