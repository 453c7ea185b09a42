// The dotted IPv4 texts of the IP multicast channels, accepted exactly as the
// protocol manager reads them (inet_pton): four decimal numbers from 0 to 255
// separated by points and nothing else: no blank, sign or leading zero, and
// nothing before or after. A text that passed would otherwise be saved and
// then never joined.
#pragma once

#include <string_view>

namespace tovra {

bool ValidIpAddress(std::string_view text);
// Also a multicast group: the first number 224 to 239.
bool ValidMulticastAddress(std::string_view text);
// What the protocol manager receives on: a multicast group, or a loopback
// address (first number 127), where it takes unicast datagrams.
bool ValidReceiveAddress(std::string_view text);

}  // namespace tovra
