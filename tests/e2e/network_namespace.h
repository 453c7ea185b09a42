// A network namespace of the test's own, so that its multicast traffic
// stays inside it: the calling process (and every program it starts from
// then on) moves into a new namespace whose loopback interface is up, takes
// multicast and carries the multicast routes. Without the privilege to
// make one (and no user namespace to gain it in), nothing changes and
// *why says so. The process must still have one thread only.
#pragma once

#include <string>

namespace e2e {

bool EnterNetworkNamespace(std::string* why);

}  // namespace e2e
