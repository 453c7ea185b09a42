/*
 * Sends state datagrams to the service manager's socket and launches programs detached from the
 * caller; the two functions share no state and report failure only as false.
 */
#include "platform/service.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra {

bool NotifyServiceManager(const char* state) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (!path || !*path) return false;
  const std::size_t length = std::strlen(path);
  sockaddr_un to{};
  if (length >= sizeof to.sun_path) return false;
  to.sun_family = AF_UNIX;
  std::memcpy(to.sun_path, path, length);
  if (to.sun_path[0] == '@') to.sun_path[0] = '\0';
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The length counts only the path's own bytes: in an abstract name the zeros padding sun_path
  // would count too and name another socket.
  const bool sent = sendto(fd, state, std::strlen(state), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length)) >= 0;
  close(fd);
  return sent;
}

bool StartDetached(const std::string& program) {
  // Everything the children use is made before the fork: after it only
  // async-signal-safe calls are allowed.
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  sigset_t none;
  sigemptyset(&none);
  const pid_t first = fork();
  if (first < 0) return false;
  if (first == 0) {
    setsid();
    const pid_t second = fork();
    // The middle process exits at once, orphaning the second, and its exit code carries the second
    // fork's result to waitpid.
    if (second != 0) _exit(second < 0 ? 1 : 0);
    // A blocked or ignored stop signal would outlive the exec.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      // If a standard descriptor was closed, open itself may return 0 to 2, which must stay open.
      if (null > STDERR_FILENO) close(null);
    }
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  while (waitpid(first, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A failed execv still gives true: its 127 ends the grandchild, which nobody here waits for.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tovra
