#include <filesystem>
#include <gtest/gtest.h>

#include "channels/model/permanent_channels.h"
#include "confpages/framework/tests/page_home.h"
#include "platform/registry.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"

namespace {

using namespace tovra;

class PageScript : public test::PageHome {};

// tovra-cpl offscreen over Halvery.so: a new IP multicast receive channel made
// through the New dialog and its own dialog, then applied. The dumps must match
// the folder's copies; they and the grabs stay in the build folder's
// channel-script-out/<case> for a look.
TEST_F(PageScript, NewIpMulticastReceiveChannelIsWrittenAtApply) {
  {
    RegKey type;
    ASSERT_EQ(type.Create(HKEY_LOCAL_MACHINE, std::string(kChannelTypesKey) + "\\IpMulticastReceive"), ERROR_SUCCESS);
    type.SetDword("CfgType", 21);
    type.SetString("DisplayName", "IP Multicast Receive");
  }
  const std::string name = "new_ip_channel";
  const std::string cases = std::string(std::getenv("TOVRA_SOURCE_DIR")) + "/channels/page/tests/scripts/";
  const std::filesystem::path out = std::filesystem::absolute("channel-script-out") / name;
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const test::ProgramRun run = test::RunBuilt(
      "tovra-cpl", {"--module", test::BuiltFile("Halvery.so"), "--script", cases + name + "/script.txt"},
      {.cwd = out.string()});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  for (const char* dump : {"start.json", "new.json", "added.json", "applied.json"}) {
    EXPECT_EQ(test::ReadText((out / dump).string()), test::ReadText(cases + name + "/" + dump))
        << dump << " differs; the new one is in " << out.string();
  }
  EXPECT_TRUE(std::filesystem::file_size(out / "applied.png") > 0);

  RegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, ChannelKeyPath(1)), ERROR_SUCCESS);
  DWORD cfg_type = 0, port = 0;
  std::string group, comment;
  EXPECT_EQ(key.QueryDword("CfgType", cfg_type), ERROR_SUCCESS);
  EXPECT_EQ(cfg_type, 21u);
  EXPECT_EQ(key.QueryString("MulticastAddress", group), ERROR_SUCCESS);
  EXPECT_EQ(group, "239.255.20.1");
  EXPECT_EQ(key.QueryDword("Port", port), ERROR_SUCCESS);
  EXPECT_EQ(port, 8020u);
  EXPECT_EQ(key.QueryString("Comment", comment), ERROR_SUCCESS);
  EXPECT_EQ(comment, "north dish");
}

}  // namespace
