/*
 * Writes permanent channels to the registry, reads them back with ReadReceiveChannels and checks
 * both results: the channels taken and the problem lines for those refused. One table of rows goes
 * through a single read, so the rows also act on each other, as a duplicate is judged against the
 * channels read before it.
 */
#include "outside/qpm/channels.h"

#include "outside/qpm/tests/channel_settings.h"
#include "test_support/station_test.h"

#include <arpa/inet.h>

using namespace tovra::qpm;
using namespace qpmtest;

namespace {

class Channels : public tovra::test::StationTest {};

std::string Address(const ReceiveChannel& c) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &c.address, text, sizeof text);
  return text;
}

TEST_F(Channels, OnlyWellFormedMulticastReceiveChannelsAreTaken) {
  // Has to run before the rows are written, while the channels key does not exist; it also shows
  // that the problem list may be null.
  EXPECT_TRUE(ReadReceiveChannels(nullptr).empty());  // no key at all
  // Fields a row leaves off keep their defaults. Of the 13 rows, three are taken, six are refused
  // with a problem line, and 3, 4, 011 and 0 are passed over silently.
  const ChannelValues written[] = {
      {"1", 21, "239.1.2.3", 8000, "", 0},
      {"2", 21, "127.0.0.1", 9000, "all", 65536},
      {"3", 20, "239.1.2.4", 8000},                  // transmit: not ours
      {"4", 1, "", 0},                               // a card
      {"5", 21, "", 8000},                           // no group
      {"6", 21, "239.1.2.5", 0},                     // no port
      {"7", 21, "10.0.0.1", 8000},                   // neither multicast nor loopback
      {"8", 21, "239.1.2.6", 70000},                 // port past 65535
      {"9", 21, "239.1.2.7", 8000, "eth0"},          // an interface name, not an address
      {"10", 21, "239.1.2.3", 8000, "", 4096},       // receives what channel 1 does
      {"011", 21, "239.1.2.8", 8000},                // not a channel number
      {"0", 21, "239.1.2.9", 8000},
      {"12", 21, "239.1.2.3", 8001, "127.0.0.1"},
  };
  for (const auto& c : written) WriteChannel(c);
  std::vector<std::string> problems;
  const std::vector<ReceiveChannel> channels = ReadReceiveChannels(&problems);
  ASSERT_EQ(channels.size(), 3u);
  EXPECT_EQ(channels[0].number, 1u);
  EXPECT_EQ(Address(channels[0]), "239.1.2.3");
  EXPECT_EQ(channels[0].port, 8000);
  EXPECT_EQ(channels[0].buffer_size, kDefaultBufferSize);
  EXPECT_TRUE(channels[0].Multicast());
  // As text "12" sorts before "2". It shares its group with channel 1 but has port 8001, so it is
  // no duplicate.
  EXPECT_EQ(channels[1].number, 12u);  // keys enumerate sorted by name
  EXPECT_EQ(channels[1].interface, "127.0.0.1");
  EXPECT_EQ(channels[2].number, 2u);
  EXPECT_FALSE(channels[2].Multicast());
  EXPECT_EQ(channels[2].interface, "all");
  EXPECT_EQ(channels[2].buffer_size, 65536u);
  // In key order too: "10" comes before "5", and after "1", which is why channel 10 is the one
  // refused as the repeat.
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "channel 10 239.1.2.3:8000: receives what an earlier channel receives",
                          "channel 5: no MulticastAddress or Port",
                          "channel 6: no MulticastAddress or Port",
                          "channel 7: 10.0.0.1 is neither a multicast group nor a loopback address",
                          "channel 8: port 70000 is not 1 to 65535",
                          "channel 9: interface eth0 is not an IPv4 address",
                      }));
}

}  // namespace
