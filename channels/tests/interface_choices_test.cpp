/*
 * Checks that the interface list starts with the default entry followed by the source's addresses
 * in text order, and that the station's own addresses are well formed.
 */
#include <gtest/gtest.h>

#include <set>

#include "channels/model/interface_choices.h"
#include "channels/model/ip_address.h"

namespace {

using namespace tovra;

TEST(InterfaceChoices, DefaultAndTheAddressesSortedAsText) {
  struct Case {
    const char* what;
    AddressSource source;
    std::vector<std::string> choices;
  };
  const Case cases[] = {
      {"no addresses", [] { return std::vector<std::string>{}; }, {"(Default)"}},
      {"no source", {}, {"(Default)"}},
      {"sorted as text, not as numbers",
       [] { return std::vector<std::string>{"192.168.1.5", "10.0.0.2", "127.0.0.1", "9.9.9.9"}; },
       {"(Default)", "10.0.0.2", "127.0.0.1", "192.168.1.5", "9.9.9.9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(InterfaceChoices(c.source), c.choices) << c.what;
}

// A set drops duplicates, so equal sizes mean no address is repeated. An empty list passes.
TEST(InterfaceChoices, TheStationsAddressesAreDottedAndEachOnce) {
  const std::vector<std::string> addresses = StationIpv4Addresses();
  for (const std::string& a : addresses) EXPECT_TRUE(ValidIpAddress(a)) << a;
  EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()).size(), addresses.size());
}

}  // namespace
