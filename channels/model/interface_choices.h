// What the IP dialogs' interface box offers: "(Default)" and the station's
// own IPv4 addresses, sorted as the box sorts its texts (ASCII, without
// regard to letter case). The addresses come from a source that tests replace.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tovra {

using AddressSource = std::function<std::vector<std::string>()>;

// The dotted IPv4 addresses of the interfaces that are up (getifaddrs), each
// once; none when they cannot be read.
std::vector<std::string> StationIpv4Addresses();

std::vector<std::string> InterfaceChoices(const AddressSource& source);

}  // namespace tovra
