/*
 * Turns the subkeys of one registry key into a list of checked receive channels. Each subkey goes
 * through its tests in a fixed order: name and type, then address, port and interface. The first
 * test that fails drops that channel alone. Failures of name, opening or type are silent, while
 * the later ones add a line to the caller's list if it gave one. The comparison with earlier
 * channels comes last, so a rejected channel never hides a later good one.
 */
#include "outside/qpm/channels.h"

#include "platform/registry.h"

#include <arpa/inet.h>
#include <cstdio>
#include <optional>

namespace tovra::qpm {
namespace {

bool Dotted(const std::string& text, in_addr* out) { return inet_pton(AF_INET, text.c_str(), out) == 1; }

void Problem(std::vector<std::string>* problems, const std::string& text) {
  if (problems) problems->push_back(text);
}

}  // namespace

bool ReceiveChannel::Multicast() const { return IN_MULTICAST(ntohl(address.s_addr)); }

bool ReceiveChannel::SameReception(const ReceiveChannel& o) const {
  // Interfaces are compared as text, so an empty one and the dotted address of the default
  // interface count as different.
  return address.s_addr == o.address.s_addr && port == o.port && interface == o.interface;
}

std::string ReceiveChannel::Name() const {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address, text, sizeof text);
  return "channel " + std::to_string(number) + " " + text + ":" + std::to_string(port);
}

std::vector<ReceiveChannel> ReadReceiveChannels(std::vector<std::string>* problems) {
  std::vector<ReceiveChannel> channels;
  RegKey root;
  if (root.Open(HKEY_LOCAL_MACHINE, kPermanentChannelsKey) != ERROR_SUCCESS) return channels;
  std::string name;
  for (DWORD i = 0; root.EnumKey(i, name) == ERROR_SUCCESS; ++i) {
    ReceiveChannel c;
    RegKey key;
    DWORD type = 0;
    const std::optional<std::uint32_t> number = ChannelNumberOfKey(name);
    if (!number || key.Open(root, name) != ERROR_SUCCESS ||
        key.QueryDword("CfgType", type) != ERROR_SUCCESS || type != kIpMulticastReceiveType) {
      continue;
    }
    c.number = *number;
    std::string address;
    DWORD port = 0;
    if (key.QueryString("MulticastAddress", address) != ERROR_SUCCESS || key.QueryDword("Port", port) != ERROR_SUCCESS) {
      Problem(problems, "channel " + name + ": no MulticastAddress or Port");
      continue;
    }
    // Dotted must run first, because Multicast reads the address it fills in.
    if (!Dotted(address, &c.address) ||
        !(c.Multicast() || (ntohl(c.address.s_addr) >> 24) == IN_LOOPBACKNET)) {
      Problem(problems, "channel " + name + ": " + address + " is neither a multicast group nor a loopback address");
      continue;
    }
    // Tested while still a DWORD: cast first, 65537 would become port 1.
    if (port == 0 || port > 65535) {
      Problem(problems, "channel " + name + ": port " + std::to_string(port) + " is not 1 to 65535");
      continue;
    }
    c.port = static_cast<std::uint16_t>(port);
    if (key.QueryString("Interface", c.interface) != ERROR_SUCCESS) c.interface.clear();
    in_addr any;
    if (!c.interface.empty() && c.interface != "all" && !Dotted(c.interface, &any)) {
      Problem(problems, "channel " + name + ": interface " + c.interface + " is not an IPv4 address");
      continue;
    }
    DWORD buffer = 0;
    // A missing or zero size leaves kDefaultBufferSize in place.
    if (key.QueryDword("BufferSize", buffer) == ERROR_SUCCESS && buffer > 0) c.buffer_size = buffer;
    bool seen = false;
    for (const ReceiveChannel& other : channels) seen = seen || other.SameReception(c);
    if (seen) {
      Problem(problems, c.Name() + ": receives what an earlier channel receives");
      continue;
    }
    channels.push_back(c);
  }
  return channels;
}

}  // namespace tovra::qpm
