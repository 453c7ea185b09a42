/*
 * Runs one table of texts through the three address checks, so each row also fixes how the checks
 * differ: any dotted address, a multicast group, or an address a receive channel may use.
 */
#include <gtest/gtest.h>

#include "channels/model/ip_address.h"

namespace {

using namespace tovra;

struct AddressCase {
  const char* text;
  bool multicast;
  bool address;
  bool received;  // a group, or a loopback address
};

TEST(IpAddress, OnlyFourPlainDottedNumbersPass) {
  const AddressCase cases[] = {
      {"224.0.0.0", true, true, true},
      {"239.255.255.255", true, true, true},
      {"223.1.1.1", false, true, false},
      {"240.0.0.1", false, true, false},
      {"0.0.0.0", false, true, false},
      {"255.255.255.255", false, true, false},
      {"10.1.2.3", false, true, false},
      {"224.1.1", false, false, false},
      {"224.1.1.256", false, false, false},
      {"256.1.1.1", false, false, false},
      {"239.1.1.1junk", false, false, false},
      {"224.1.1.1.9", false, false, false},
      {" 224.1.1.1", false, false, false},
      {"224.1.1.1 ", false, false, false},
      {"+224.1.1.1", false, false, false},
      {"224.-1.1.1", false, false, false},
      {"224.01.1.1", false, false, false},  // the protocol manager reads no leading zero
      {"224..1.1", false, false, false},
      {"127.0.0.1", false, true, true},
      {"127.200.3.4", false, true, true},
      {"127.0.0.1 ", false, false, false},
      {"", false, false, false},
      {"all", false, false, false},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(ValidMulticastAddress(c.text), c.multicast) << '"' << c.text << '"';
    EXPECT_EQ(ValidIpAddress(c.text), c.address) << '"' << c.text << '"';
    EXPECT_EQ(ValidReceiveAddress(c.text), c.received) << '"' << c.text << '"';
  }
  // The explicit length of 10 includes the zero and the x after it. A check that stopped at the
  // zero would see a valid 10.1.2.3.
  EXPECT_FALSE(ValidIpAddress(std::string_view("10.1.2.3\0x", 10)));
}

}  // namespace
