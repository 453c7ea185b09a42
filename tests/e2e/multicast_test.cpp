// The station on IP multicast, inside a network namespace of the test's own:
// it receives on the groups of its channels, and on the channels event it
// joins the groups of new channels and leaves those of removed ones.
#include "tests/e2e/e2e_station.h"

#include "platform/named_event.h"
#include "test_support/text_files.h"
#include "tests/e2e/network_namespace.h"

#include <cstdio>
#include <sstream>

namespace {

using namespace e2e;

// Whether the loopback interface is a member of the group, as
// /proc/net/igmp lists them (hexadecimal, in memory order).
bool Member(const char* hex) {
  std::istringstream in(tovra::test::ReadText("/proc/net/igmp"));
  std::string line;
  bool onLoopback = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '\t' && line[0] != ' ') {
      onLoopback = line.find("lo") != std::string::npos && line.find("Idx") == std::string::npos;
    } else if (onLoopback && line.find(hex) != std::string::npos) {
      return true;
    }
  }
  return false;
}

class Multicast : public StationTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!EnterNetworkNamespace(&why)) GTEST_SKIP() << "multicast tests need a network namespace: " << why;
    StationTest::SetUp();
  }
};

TEST_F(Multicast, ReceivesOnItsGroupsAndFollowsTheChannelsEvent) {
  AddChannel("1", "239.255.10.1", 8000);
  StartStation();
  EXPECT_TRUE(Member("010AFFEF"));  // 239.255.10.1
  const std::vector<std::string> files = {SourceFile("news.bin", 30000), SourceFile("notes.txt", 700)};
  const std::uint32_t id = Send("239.255.10.1:8000", {}, files);
  const ChainReport report = WaitForChain(id);
  EXPECT_EQ(report.status, 2);
  ASSERT_EQ(report.temp_paths.size(), 2u);
  const std::string landed = Folder() + "/recv/news.bin";
  EXPECT_TRUE(WaitUntil([&] {
    return tovra::test::ReadText(landed) == tovra::test::ReadText(files[0]);
  })) << "the received file did not land as it was sent";

  RemoveChannel("1");
  AddChannel("2", "239.255.10.2", 8001);
  ASSERT_TRUE(tovra::SetNamedEvent("ZQ_EVENT_UpdatePermanentChannels"));
  EXPECT_TRUE(WaitUntil([] { return Member("020AFFEF") && !Member("010AFFEF"); }))
      << tovra::test::ReadText("/proc/net/igmp");
  const std::uint32_t other = Send("239.255.10.2:8001", {}, {SourceFile("later.bin", 5000)});
  EXPECT_EQ(WaitForChain(other).status, 2);
  EXPECT_EQ(station_.Stop(), 0);
  EXPECT_FALSE(Member("020AFFEF"));
}

}  // namespace
