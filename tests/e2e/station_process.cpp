/*
 * Runs a child program with posix_spawn and, on top of that, a station whose readiness is learnt
 * from a datagram socket. Program holds one child as pid_, which is above 0 only while the child
 * has not been reaped; Wait and Ended reap it and set pid_ back to -1, so later signals do
 * nothing. Station binds its socket before it spawns, so no notice can come too early, then
 * alternates between polling for READY=1 and asking whether the child has ended. The socket stays
 * open afterwards, and Notified reads the later notices from it.
 */
#include "tests/e2e/station_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

Program::~Program() {
  if (pid_ > 0) {
    Signal(SIGKILL);
    Wait();
  }
}

// The log is opened for appending, so a program started again with the same log adds to what the
// earlier run wrote.
bool Program::Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                    const std::string& log, std::string* error) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // These hold bare pointers into argv and env, so env must be complete before they are taken:
  // growing it later could move the strings.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The actions run in order: stdout must already be the log when stderr is made a copy of it.
  // Both then share one file offset.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int r = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) {
    // After a failed spawn the content of pid_ is unspecified, and a positive leftover would be
    // signalled by the destructor.
    pid_ = -1;
    *error = argv[0] + ": " + std::strerror(r);
    return false;
  }
  return true;
}

namespace {

// An exit with 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// A file that can't be read gives an empty string, so a thread that ends meanwhile only leaves
// gaps in the report.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Each thread of the process with the kernel function it sleeps in and its
// system call (number and arguments): what a start-up that hangs waits for.
std::string ThreadWaits(pid_t pid) {
  std::string out;
  std::error_code ec;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& t : std::filesystem::directory_iterator(task, ec)) {
    const std::string at = t.path().string();
    out += "\n  " + FirstLine(at + "/comm") + " " + t.path().filename().string() + ": " + FirstLine(at + "/wchan") +
           " (syscall " + FirstLine(at + "/syscall") + ")";
  }
  return out;
}

}  // namespace

// Returns -1 when there is no child to wait for, including one that Ended has already reaped. A
// wait broken off by a signal is taken up again.
int Program::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return ExitCode(status);
}

// False covers both a child still running and no child at all. The exit code is handed out once:
// after true, Wait returns -1.
bool Program::Ended(int* code) {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  *code = ExitCode(status);
  return true;
}

void Program::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

Station::~Station() {
  if (notify_ >= 0) close(notify_);
}

bool Station::Start(const std::vector<std::string>& argv, const std::string& log, std::string* error) {
  // An abstract socket of the test's own, as the service manager gives one.
  const std::string name = "tovra-e2e-notify-" + std::to_string(getpid()) + "-" +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  // The copy starts at sun_path[1]; the zero byte left before it makes the address abstract, so no
  // file has to be removed. The length must count just that byte and the name, since further zeros
  // would belong to the name and the sender's address would not match.
  std::memcpy(at.sun_path + 1, name.data(), name.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&at), length) != 0) {
    *error = std::string("notify socket: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  bool ready = program_.Start(argv, {"NOTIFY_SOCKET=@" + name}, log, error);
  // Fixed once for the whole loop, so other notices that arrive don't extend the 30 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ready) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // In short slices, so that a station that ends before it is ready says
    // so at once rather than as a time-out.
    const int polled = left.count() <= 0 ? 0 : poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    int code = 0;
    // Asked only when no datagram is waiting, so a READY=1 sent just before the program ended
    // still counts.
    if (polled <= 0 && program_.Ended(&code)) {
      *error = "the station ended with exit code " + std::to_string(code) + " before it got ready";
      ready = false;
      break;
    }
    // With 2,350 ms left an empty slice of 100 ms goes round again; with 60 ms left the slice was
    // the whole remainder, so it is the time-out.
    if (polled < 0 || (polled == 0 && left.count() <= 100)) {
      *error = "the station did not get ready within 30 s; its threads wait in:" + ThreadWaits(program_.Pid());
      ready = false;
      break;
    }
    if (polled == 0) continue;
    char message[256];
    const ssize_t n = recv(fd, message, sizeof message, 0);
    if (n > 0 && std::string(message, static_cast<std::size_t>(n)).find("READY=1") != std::string::npos) break;
  }
  // A station started again replaces the socket of its earlier run. The new one is kept even when
  // the start failed, and the destructor closes it.
  if (notify_ >= 0) close(notify_);
  notify_ = fd;
  return ready;
}

// Notices that don't hold the text are read and dropped, so asking for a later notice first loses
// the earlier ones.
bool Station::Notified(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{notify_, POLLIN, 0};
    if (notify_ < 0 || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char message[256];
    const ssize_t n = recv(notify_, message, sizeof message, 0);
    if (n > 0 && std::string(message, static_cast<std::size_t>(n)).find(text) != std::string::npos) return true;
  }
}

// A station that has ended but was not reaped still gives its own exit code here.
int Station::Stop() {
  program_.Signal(SIGTERM);
  return program_.Wait();
}

void Station::Kill() {
  program_.Signal(SIGKILL);
  program_.Wait();
}

}  // namespace e2e
