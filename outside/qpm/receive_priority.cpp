/*
 * Sets niceness by the calling thread's own kernel id, trying the asked value first and then what
 * RLIMIT_NICE grants.
 */
#include "outside/qpm/receive_priority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tovra::qpm {

std::optional<RaisedPriority> RaisePriority(int nice) {
  const auto self = static_cast<id_t>(syscall(SYS_gettid));
  // A niceness of -1 is a valid answer, so only errno tells a failure.
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (errno != 0 || nice >= now) return std::nullopt;
  if (setpriority(PRIO_PROCESS, self, nice) == 0) return RaisedPriority{nice, false};
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return std::nullopt;
  // The limit is 20 less the lowest niceness allowed.
  const int wanted = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
  // From 0 toward -10, a limit of 25 gives -5; 20 gives 0, no gain.
  if (wanted > nice && wanted < now && setpriority(PRIO_PROCESS, self, wanted) == 0) {
    return RaisedPriority{wanted, true};
  }
  return std::nullopt;
}

}  // namespace tovra::qpm
