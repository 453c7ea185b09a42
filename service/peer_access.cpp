/*
 * Decides whether the process at the other end of a local socket may be served.
 * ReadPeerCredentials takes its identity from the kernel, not from anything the peer sends, and
 * PeerAdmitted compares that with the group whose name AdministratorsGroup supplies.
 */
#include "service/peer_access.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

#include "platform/run_folder.h"
#include "service/service_key.h"

namespace tovra {
namespace {

// The most supplementary groups Linux gives a process.
constexpr std::size_t kMaxGroups = 65536;

}  // namespace

bool ReadPeerCredentials(int fd, PeerCredentials& out) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
    return false;
  out.uid = credentials.uid;
  out.gid = credentials.gid;
  // Room for 64 groups at first. For a peer in 100 groups the call fails with ERANGE and a size of
  // 400 bytes, and the next turn has room for 100.
  out.groups.assign(64, 0);
  for (;;) {
    socklen_t size = static_cast<socklen_t>(out.groups.size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, out.groups.data(), &size) == 0) {
      out.groups.resize(size / sizeof(gid_t));
      return true;
    }
    // ERANGE tells the size it needs.
    if (errno != ERANGE || size / sizeof(gid_t) > kMaxGroups || size / sizeof(gid_t) <= out.groups.size()) {
      // A retry needs a larger size than the last one, so the loop ends. Otherwise the list stays
      // empty and the peer is judged by its uid and primary group alone.
      out.groups.clear();
      return true;
    }
    out.groups.assign(size / sizeof(gid_t), 0);
  }
}

bool PeerAdmitted(const PeerCredentials& peer, const std::string& group_name) {
  if (peer.uid == 0) return true;
  gid_t admins = 0;
  if (!LookUpGroup(group_name, admins)) return false;
  return peer.gid == admins || std::find(peer.groups.begin(), peer.groups.end(), admins) != peer.groups.end();
}

std::string AdministratorsGroup() {
  return ReadServiceString(kAdministratorsGroupValue, kDefaultAdministratorsGroup);
}

}  // namespace tovra
