// The priority of the threads a reception runs on.
#pragma once

#include <optional>

namespace tovra::qpm {

// The niceness the receive path takes where the service may: ahead of
// ordinary work, since a receive thread that waits for the processor loses
// datagrams, and a reception's own thread that waits lets its queue fill.
inline constexpr int kReceiveNice = -10;

struct RaisedPriority {
  int nice = 0;
  bool by_limit = false;  // only as far as the service's LimitNICE allows
};

// Raises the calling thread to kReceiveNice where the process may
// (CAP_SYS_NICE), else as far toward it as the process's limit grants (its
// unit's LimitNICE). Without either the thread stays as it is: nullopt.
std::optional<RaisedPriority> RaiseToReceivePriority();

}  // namespace tovra::qpm
