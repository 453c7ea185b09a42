/*
 * Builds the texts an IP dialog offers for the local interface. StationIpv4Addresses asks the
 * system, and InterfaceChoices joins the addresses of the source it is given to the default entry
 * and sorts the whole.
 */
#include "channels/model/interface_choices.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "channels/model/ip_multicast_channel.h"
#include "platform/ascii_case.h"

namespace tovra {

std::vector<std::string> StationIpv4Addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // An entry can come without an address, so the null test must stand before the family is read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

std::vector<std::string> InterfaceChoices(const AddressSource& source) {
  std::vector<std::string> choices{kDefaultInterface};
  if (source) {
    for (std::string& address : source()) choices.push_back(std::move(address));
  }
  std::stable_sort(choices.begin(), choices.end(),
                   [](const std::string& a, const std::string& b) { return CompareNoCase(a.c_str(), b.c_str()) < 0; });
  return choices;
}

}  // namespace tovra
