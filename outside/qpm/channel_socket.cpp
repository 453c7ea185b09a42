#include "outside/qpm/channel_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tovra::qpm {
namespace {

std::string Why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The interface addresses to join on: the default one, the one given, or
// every IPv4 interface that is up and takes multicast.
std::vector<in_addr> JoinAddresses(const std::string& interface) {
  std::vector<in_addr> out;
  if (interface != "all") {
    in_addr a{};
    a.s_addr = htonl(INADDR_ANY);
    if (!interface.empty()) inet_pton(AF_INET, interface.c_str(), &a);
    out.push_back(a);
    return out;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) &&
        (i->ifa_flags & IFF_MULTICAST)) {
      out.push_back(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr);
    }
  }
  freeifaddrs(list);
  return out;
}

}  // namespace

std::size_t ChannelSocket::SystemLimit() {
  std::size_t limit = 0;
  std::ifstream("/proc/sys/net/core/rmem_max") >> limit;
  return limit;
}

std::size_t ChannelSocket::WantedBuffer(std::uint32_t setting) {
  return std::min<std::size_t>(std::max<std::size_t>({setting, kMinReceiveBuffer, SystemLimit()}),
                               kMaxReceiveBuffer);
}

std::unique_ptr<ChannelSocket> ChannelSocket::Open(const ReceiveChannel& channel, std::string* error) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = Why("socket");
    return nullptr;
  }
  std::unique_ptr<ChannelSocket> s(new ChannelSocket(fd, channel));
  const int on = 1;
  const int buffer = static_cast<int>(WantedBuffer(channel.buffer_size));
  // Several programs may listen to one group, and each gets every datagram.
  // A unicast port is not shared: with address reuse a second station would
  // take it over and the first receive nothing, so its bind fails instead.
  if (channel.Multicast()) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Past the system's limit the buffer is had only with the privilege to
  // force it; without, the system cuts the request to its limit. It
  // reports twice what it grants for data, the rest being its own
  // bookkeeping.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  int got = 0;
  socklen_t length = sizeof got;
  getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &length);
  s->receive_buffer_ = static_cast<std::size_t>(std::max(got, 0) / 2);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(channel.port);
  at.sin_addr = channel.address;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    *error = errno == EADDRINUSE ? "port " + std::to_string(channel.port) + " is in use by another program"
                                 : Why("bind");
    return nullptr;
  }
  if (!channel.Multicast()) return s;
  // Only the groups this socket joined, not every group of the machine.
  const int off = 0;
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
  int joined = 0;
  std::string failed;
  for (const in_addr& local : JoinAddresses(channel.interface)) {
    ip_mreq m{};
    m.imr_multiaddr = channel.address;
    m.imr_interface = local;
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0) {
      ++joined;
    } else {
      failed = Why("joining the group");
    }
  }
  if (joined == 0) {
    *error = failed.empty() ? "no interface takes multicast" : failed;
    return nullptr;
  }
  return s;
}

ChannelSocket::~ChannelSocket() { close(fd_); }

std::uint64_t ChannelSocket::NewDrops() {
  std::uint32_t info[SK_MEMINFO_VARS] = {};
  socklen_t length = sizeof info;
  if (getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, info, &length) != 0 ||
      length < (SK_MEMINFO_DROPS + 1) * sizeof info[0]) {
    return 0;  // a system that does not say
  }
  const std::uint32_t now = info[SK_MEMINFO_DROPS];
  const std::uint32_t fresh = now - drops_seen_;  // the counter wraps
  drops_seen_ = now;
  drops_ += fresh;
  return fresh;
}

std::optional<std::string> DroppedLine(ChannelSocket& s) {
  const std::uint64_t fresh = s.NewDrops();
  if (fresh == 0) return std::nullopt;
  return s.Channel().Name() + ": " + std::to_string(fresh) + " datagrams dropped by its full receive buffer of " +
         std::to_string(s.ReceiveBuffer()) + " bytes before the receive thread took them (" +
         std::to_string(s.Drops()) + " since the channel opened)";
}

}  // namespace tovra::qpm
