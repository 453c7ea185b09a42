// The priority of the threads a reception runs on.
#pragma once

#include <optional>

namespace tovra::qpm {

// The niceness the receive thread takes where the service may: ahead of
// ordinary work, since a receive thread that waits for the processor loses
// datagrams.
inline constexpr int kReceiveNice = -10;
// The niceness of the threads that set receptions up and write their
// packets out: ahead of ordinary work too, whose turn would fill their
// queues, but behind the receive thread, which on a processor they share
// still has three quarters of it.
inline constexpr int kReceptionNice = -5;

struct RaisedPriority {
  int nice = 0;
  bool by_limit = false;  // only as far as the service's LimitNICE allows
};

// Raises the calling thread to `nice` where the process may (CAP_SYS_NICE),
// else as far toward it as the process's limit grants (its unit's
// LimitNICE). Without either the thread stays as it is: nullopt.
std::optional<RaisedPriority> RaisePriority(int nice);

}  // namespace tovra::qpm
