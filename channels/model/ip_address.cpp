#include "channels/model/ip_address.h"

#include <arpa/inet.h>

#include <string>

namespace tovra {
namespace {

// The first number of a valid address, or -1.
int FirstNumber(std::string_view text) {
  const std::string copy(text);  // inet_pton wants a terminated text; an inner NUL fails it
  if (copy.find('\0') != std::string::npos) return -1;
  in_addr address{};
  if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return -1;
  return static_cast<int>(ntohl(address.s_addr) >> 24);
}

}  // namespace

bool ValidIpAddress(std::string_view text) { return FirstNumber(text) >= 0; }

bool ValidMulticastAddress(std::string_view text) {
  const int first = FirstNumber(text);
  return first >= 224 && first <= 239;
}

bool ValidReceiveAddress(std::string_view text) { return ValidMulticastAddress(text) || FirstNumber(text) == 127; }

}  // namespace tovra
