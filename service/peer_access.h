// Who may use the script classes: the peer of a connection on the service's
// socket, by the credentials the kernel recorded when it connected
// (SO_PEERCRED, and SO_PEERGROUPS for its supplementary groups). Root is
// admitted, and so is a peer whose group or one of whose supplementary groups
// is the administrators' group: the service key's REG_SZ
// "AdministratorsGroup", "tovra-admin" when it is missing. A group that does
// not exist admits nobody but root.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tovra {

inline constexpr const char* kAdministratorsGroupValue = "AdministratorsGroup";
inline constexpr const char* kDefaultAdministratorsGroup = "tovra-admin";

struct PeerCredentials {
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  std::vector<gid_t> groups;  // supplementary
};

// false when the socket has no peer credentials.
bool ReadPeerCredentials(int fd, PeerCredentials& out);
bool PeerAdmitted(const PeerCredentials& peer, const std::string& group_name);
// The group from the service key.
std::string AdministratorsGroup();

}  // namespace tovra
