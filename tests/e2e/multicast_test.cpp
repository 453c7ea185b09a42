// The station on IP multicast, inside a network namespace of the test's own:
// it receives on the groups of its channels, and on the channels event it
// joins the groups of new channels and leaves those of removed ones.
#include "tests/e2e/e2e_station.h"

#include "platform/named_event.h"
#include "platform/registry.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"
#include "tests/e2e/network_namespace.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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

// The control panel's Permanent Channels page against the running station:
// the channel it makes and applies is received on at once, and the station
// stops receiving once the page has deleted it and applied.
TEST_F(Multicast, ThePagesChannelsAreReceivedOnAfterApply) {
  {
    tovra::RegKey type;
    ASSERT_EQ(type.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\ChannelTypes\\IpReceive"),
              tovra::ERROR_SUCCESS);
    type.SetDword("CfgType", 21);
    type.SetString("DisplayName", "IP Multicast Receive");
  }
  StartStation();
  const std::string scripts = std::string(std::getenv("TOVRA_SOURCE_DIR")) + "/tests/e2e/scripts/";
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const auto page = [&](const char* script) {
    const tovra::test::ProgramRun run = tovra::test::RunBuilt(
        "tovra-cpl", {"--module", tovra::test::BuiltFile("Halvery.so"), "--script", scripts + script},
        {.cwd = Folder()});
    EXPECT_EQ(run.exit, 0) << run.out << run.err;
  };

  page("channels_page_new.txt");
  EXPECT_TRUE(WaitUntil([] { return Member("011EFFEF"); })) << tovra::test::ReadText("/proc/net/igmp");
  const std::string sent = SourceFile("paged.bin", 20000);
  const std::uint32_t id = Send("239.255.30.1:8030", {}, {sent});
  EXPECT_EQ(WaitForChain(id).status, 2);
  const std::string landed = Folder() + "/recv/paged.bin";
  EXPECT_TRUE(WaitUntil([&] { return tovra::test::ReadText(landed) == tovra::test::ReadText(sent); }))
      << "the file sent to the page's channel did not land";

  page("channels_page_delete.txt");
  EXPECT_TRUE(WaitUntil([] { return !Member("011EFFEF"); })) << tovra::test::ReadText(Folder() + "/deleted.json");
  tovra::RegKey gone;
  EXPECT_NE(gone.Open(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\PermanentChannels\\1"),
            tovra::ERROR_SUCCESS);
  // Sent now, nothing arrives: the station's socket for the group is closed.
  const std::string late = SourceFile("late.bin", 5000);
  const std::uint32_t after = Send("239.255.30.1:8030", {}, {late});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(std::filesystem::exists(home_.home() + "/probe/" + std::to_string(after) + ".txt"));
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/recv/late.bin"));
  EXPECT_EQ(station_.Stop(), 0);
}

// A group's port is shared: another program that listens to the group
// already keeps neither the station from joining nor itself from receiving.
TEST_F(Multicast, AGroupsPortIsSharedWithAnotherListener) {
  const int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(other, 0);
  const int on = 1;
  setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(8040);
  inet_pton(AF_INET, "239.255.40.1", &at.sin_addr);
  ASSERT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
  ip_mreq m{};
  m.imr_multiaddr = at.sin_addr;
  m.imr_interface.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(setsockopt(other, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m), 0);

  AddChannel("1", "239.255.40.1", 8040);
  StartStation();
  const std::uint32_t id = Send("239.255.40.1:8040", {}, {SourceFile("shared.bin", 4000)});
  EXPECT_EQ(WaitForChain(id).status, 2);
  char datagram[2048];
  EXPECT_GT(recv(other, datagram, sizeof datagram, 0), 0) << "the other listener got nothing";
  close(other);
  EXPECT_EQ(station_.Stop(), 0);
}

}  // namespace
