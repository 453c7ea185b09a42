/*
 * Starts a child with posix_spawnp, its stdin, stdout and stderr joined to three pipes, serves
 * those pipes in one poll loop, then reaps the child and hands back its exit code and texts.
 * RunBuilt only puts the path from BuiltFile before the arguments; RunProgram does the work. It
 * must close its copies of the child's pipe ends before Exchange, because that loop ends only when
 * the pipes do. SIGPIPE stays blocked in the calling thread from before the spawn until the child
 * is reaped.
 */
#include "test_support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tovra::test {
namespace {

// Owns one descriptor, or none at -1. Close sets it back to -1, so an early Close in RunProgram
// and the destructor after it do not close the same number twice.
class Fd {
 public:
  Fd() = default;
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // For MakePipe to store into: a descriptor already held would be overwritten without being
  // closed, so the Fd must be empty.
  int& raw() { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // O_CLOEXEC keeps these numbers out of the child, where only the copies made by dup2 on 0, 1 and
  // 2 survive the exec. A child that inherited the write end of its own stdin would never read end
  // of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.raw() = fds[0];
  write_end.raw() = fds[1];
  return true;
}

// Ours, with each of the additions set over what we have.
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // An inherited entry is dropped when an addition has its name, so the child does not find two:
    // with FOO=1 inherited and {"FOO", "2"} added, it gets only FOO=2.
    for (const auto& [n, v] : additions) replaced = replaced || n == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [n, v] : additions) env.push_back(n + "=" + v);
  return env;
}

// The pointers lead into texts, which must outlive them and stay unchanged. The null at the end
// marks the end of the vector for posix_spawnp.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// Writes the input and reads both outputs, whichever is ready, until the
// program has closed its ends of all three pipes.
void Exchange(Fd& in, Fd& out, Fd& err, const std::string& input, ProgramRun& run) {
  std::size_t written = 0;
  // With no input the child reads end of file at once. Otherwise writes must not block: we could
  // hang on a full stdin while the child hangs on a full stdout that nobody reads.
  if (input.empty()) in.Close();
  else ::fcntl(in.get(), F_SETFL, O_NONBLOCK);
  char buf[65536];
  while (in.get() >= 0 || out.get() >= 0 || err.get() >= 0) {
    // poll skips a negative descriptor and sets its revents to 0, so a closed pipe needs no case
    // of its own.
    pollfd fds[3] = {{in.get(), POLLOUT, 0}, {out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Tests for any event, since POLLERR and POLLHUP come without being asked for; the write or
    // read that follows then shows the end or the error.
    if (fds[0].revents) {
      const ssize_t n = ::write(in.get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A program that ends without reading it all has closed its stdin: no more to send.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in.Close();
    }
    Fd* outputs[2] = {&out, &err};
    std::string* texts[2] = {&run.out, &run.err};
    for (int i = 0; i < 2; ++i) {
      if (!fds[i + 1].revents) continue;
      const ssize_t n = ::read(outputs[i]->get(), buf, sizeof buf);
      if (n > 0) texts[i]->append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR) outputs[i]->Close();
    }
  }
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  ProgramRun run;
  if (argv.empty()) {
    run.err = "no program to run";
    return run;
  }
  Fd in_read, in_write, out_read, out_write, err_read, err_write;
  if (!MakePipe(in_read, in_write) || !MakePipe(out_read, out_write) || !MakePipe(err_read, err_write)) {
    run.err = std::string("cannot make pipes: ") + std::strerror(errno);
    return run;
  }
  std::vector<std::string> arg_texts(argv), env_texts = ChildEnvironment(options.env);
  std::vector<char*> args = Pointers(arg_texts), env = Pointers(env_texts);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  // The child changes folder before the exec, so a relative argv[0] with a slash in it is looked
  // up from cwd.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  // A program that stops reading its stdin must not kill us with SIGPIPE: it
  // is blocked here while we write, and the child gets the usual signals.
  sigset_t pipe_signal, old_mask, none;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigemptyset(&none);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe_signal);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child has its own copies by now. If ours stayed open, out_read and err_read would not
  // reach end of file and Exchange would wait forever.
  in_read.Close();
  out_write.Close();
  err_write.Close();
  if (spawned != 0) {
    run.err = "cannot start " + argv[0] + ": " + std::strerror(spawned);
  } else {
    Exchange(in_write, out_read, err_read, options.input, run);
    int status = 0;
    // Without the retry after a signal, status would stay 0 and be taken for exit code 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exit = WEXITSTATUS(status);
  }
  // Drop the SIGPIPE that a write into a closed stdin left pending.
  sigset_t pending;
  // This must come before the old mask returns, or the pending signal would be delivered then. The
  // zero time-out takes it without waiting.
  const timespec no_wait{0, 0};
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) sigtimedwait(&pipe_signal, nullptr, &no_wait);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return run;
}

std::string BuiltFile(std::string_view name) {
  const char* bin = std::getenv("TOVRA_TEST_BIN");
  if (!bin || !*bin) throw std::runtime_error("TOVRA_TEST_BIN is not set: run the tests through ctest");
  std::string path = bin;
  path += '/';
  path += name;
  return path;
}

ProgramRun RunBuilt(std::string_view name, const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv = {BuiltFile(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, options);
}

}  // namespace tovra::test
