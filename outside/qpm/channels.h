// The receive channels of the station: the IP multicast receive channels
// among the permanent channels, HKEY_LOCAL_MACHINE
// "Software\Vequor\Tovra\PermanentChannels\<n>":
//
// - n is a decimal number other than 0, written as "%u" writes it, of at
//   most 19 characters; the key has a REG_DWORD "CfgType". Type 21 is an IP
//   multicast receive channel; other types are not ours and are passed over.
// - "MulticastAddress" (REG_SZ, required): the group, dotted; a loopback
//   address instead (127.x.x.x) receives unicast datagrams sent to it.
// - "Port" (REG_DWORD, required, 1 to 65535); "Interface" (REG_SZ): the
//   local IPv4 address to receive on, empty for the default one, "all" for
//   every multicast interface; "BufferSize" (REG_DWORD, default 262144):
//   the socket's receive buffer.
//
// A channel whose values do not read is left out with a line saying why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "component/channel_keys.h"

namespace tovra::qpm {

inline constexpr std::uint32_t kIpMulticastReceiveType = 21;
inline constexpr std::uint32_t kDefaultBufferSize = 0x40000;
using tovra::kPermanentChannelsKey;

struct ReceiveChannel {
  unsigned number = 0;
  in_addr address{};  // network order
  std::uint16_t port = 0;
  std::string interface;  // "", "all" or a dotted address
  std::uint32_t buffer_size = kDefaultBufferSize;

  bool Multicast() const;
  // Two channels that receive the same datagrams.
  bool SameReception(const ReceiveChannel& other) const;
  // "<n> <address>:<port>" for messages.
  std::string Name() const;
};

// In the order of the keys; a second channel that receives the same as an
// earlier one is left out (with a line).
std::vector<ReceiveChannel> ReadReceiveChannels(std::vector<std::string>* problems);

}  // namespace tovra::qpm
