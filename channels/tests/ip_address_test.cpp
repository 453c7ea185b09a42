#include <gtest/gtest.h>

#include "channels/model/ip_address.h"

namespace {

using namespace tovra;

struct AddressCase {
  const char* text;
  bool multicast;
  bool address;
};

TEST(IpAddress, OnlyFourPlainDottedNumbersPass) {
  const AddressCase cases[] = {
      {"224.0.0.0", true, true},
      {"239.255.255.255", true, true},
      {"223.1.1.1", false, true},
      {"240.0.0.1", false, true},
      {"0.0.0.0", false, true},
      {"255.255.255.255", false, true},
      {"10.1.2.3", false, true},
      {"224.1.1", false, false},
      {"224.1.1.256", false, false},
      {"256.1.1.1", false, false},
      {"239.1.1.1junk", false, false},
      {"224.1.1.1.9", false, false},
      {" 224.1.1.1", false, false},
      {"224.1.1.1 ", false, false},
      {"+224.1.1.1", false, false},
      {"224.-1.1.1", false, false},
      {"224.01.1.1", false, false},  // the protocol manager reads no leading zero
      {"224..1.1", false, false},
      {"", false, false},
      {"all", false, false},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(ValidMulticastAddress(c.text), c.multicast) << '"' << c.text << '"';
    EXPECT_EQ(ValidIpAddress(c.text), c.address) << '"' << c.text << '"';
  }
  EXPECT_FALSE(ValidIpAddress(std::string_view("10.1.2.3\0x", 10)));
}

}  // namespace
