/*
 * Gives the calling process a network namespace of its own and makes its loopback usable for
 * multicast. EnterNetworkNamespace first tries the plain unshare, which needs privilege, and falls
 * back to UserAndNetwork, which gains that privilege in a new user namespace. One socket then
 * carries the ioctls that bring up lo and add its route.
 */
#include "tests/e2e/network_namespace.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {
namespace {

bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// A user namespace in which this user is root, and with it a network one.
bool UserAndNetwork(std::string* why) {
  // Both ids are read before the unshare, since inside the new namespace they show as the overflow
  // id until a map is written.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    *why = std::string("no network namespace can be made here: ") + std::strerror(errno);
    return false;
  }
  // The kernel refuses an unprivileged gid_map write until setgroups is denied, so this comes
  // first.
  WriteFile("/proc/self/setgroups", "deny");
  if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    *why = std::string("the user namespace takes no id map: ") + std::strerror(errno);
    return false;
  }
  return true;
}

sockaddr_in Address(const char* dotted) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, dotted, &a.sin_addr);
  return a;
}

}  // namespace

bool EnterNetworkNamespace(std::string* why) {
  if (unshare(CLONE_NEWNET) != 0 && !UserAndNetwork(why)) return false;
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq lo{};
  std::strcpy(lo.ifr_name, "lo");
  // Once a step fails, ok skips the later ioctls, so errno still tells of that step when the
  // message is made. The current flags are read first so that the set below only adds to them.
  bool ok = s >= 0 && ioctl(s, SIOCGIFFLAGS, &lo) == 0;
  lo.ifr_flags |= IFF_UP | IFF_MULTICAST;
  ok = ok && ioctl(s, SIOCSIFFLAGS, &lo) == 0;
  // 224.0.0.0/4 on the loopback interface: multicast with no interface named
  // goes there.
  rtentry route{};
  const sockaddr_in dst = Address("224.0.0.0"), mask = Address("240.0.0.0");
  std::memcpy(&route.rt_dst, &dst, sizeof dst);
  std::memcpy(&route.rt_genmask, &mask, sizeof mask);
  route.rt_flags = RTF_UP;
  route.rt_dev = lo.ifr_name;
  ok = ok && ioctl(s, SIOCADDRT, &route) == 0;
  if (!ok) *why = std::string("the namespace's loopback interface cannot be set up: ") + std::strerror(errno);
  if (s >= 0) close(s);
  return ok;
}

}  // namespace e2e
