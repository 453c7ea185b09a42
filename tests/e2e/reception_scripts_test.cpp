// Reception scripts end to end: the station runs the configured script after
// a transmission with the transmission's variables, which the script writes
// out, and runs a received package's autoscript only when autoscripts are
// enabled.
#include "tests/e2e/e2e_station.h"

#include "package/tests/test_util.h"
#include "platform/registry.h"
#include "test_support/text_files.h"

#include <filesystem>

namespace {

using namespace e2e;
namespace fs = std::filesystem;
using tovra::test::ReadText;
using tovra::test::WriteText;

class ReceptionScripts : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    const unsigned port = FreeUdpPort();
    AddChannel("1", "127.0.0.1", port);
    to_ = "127.0.0.1:" + std::to_string(port);
  }

  static void Setting(const std::function<void(tovra::RegKey&)>& set, const char* key = kReceive) {
    tovra::RegKey k;
    ASSERT_EQ(k.Create(tovra::HKEY_LOCAL_MACHINE, key), tovra::ERROR_SUCCESS);
    set(k);
  }

  // A script of the test's that appends lines to `out`.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = Folder() + "/scripts/" + name;
    WriteText(path, body);
    return path;
  }

  static constexpr const char* kReceive = "Software\\Vequor\\Tovra\\Receive";
  std::string to_;
};

TEST_F(ReceptionScripts, TheCompleteTransmissionsScriptSeesItsVariables) {
  const std::string seen = Folder() + "/seen.txt";
  const std::string probe = Script("probe.tvr", R"(
string out = #")" + seen + R"(";
function Line(string name, string value) { AppendTextToFile(name + " " + value + "\n", out); }
map info = $TransmissionInfo;
map file = $RecvFileInfo[0];
Line("MainFilePath", $MainFilePath);
Line("TransmissionID", IntToString(info["TransmissionID"]));
Line("Status", IntToString(info["Status"]));
Line("SourceFileCount", IntToString(info["SourceFileCount"]));
Line("PublicationName", info["PublicationName"]);
Line("FilePaths", ValueToStringExpression($FilePaths));
Line("Files", IntToString(Count($RecvFileInfo)));
Line("LocalFilePath", file["LocalFilePath"]);
Line("Size", IntToString(file["Size"]));
Line("FileStatus", IntToString(file["Status"]));
Line("AutoScript", IntToString(IsVariable("$AutoScript")));
Line("UserString", IntToString(IsVariable("$UserString")));
Line("end", "");
)");
  Setting([&](tovra::RegKey& k) { ASSERT_EQ(k.SetString("OnCompleteTransmission", probe), tovra::ERROR_SUCCESS); });
  StartStation();
  const std::string file = SourceFile("a.bin", 3000);
  const std::uint32_t id = Send(to_, {}, {file});
  ASSERT_TRUE(WaitUntil([&] { return ReadText(seen).find("end ") != std::string::npos; })) << ReadText(seen);
  const std::string received = Folder() + "/recv/a.bin";
  EXPECT_EQ(ReadText(seen), "MainFilePath " + received + "\n" +
                                "TransmissionID " + std::to_string(id) + "\n"
                                "Status 2\n"
                                "SourceFileCount 1\n"
                                "PublicationName a.bin\n"
                                "FilePaths {\"" + received + "\"}\n"
                                "Files 1\n"
                                "LocalFilePath " + received + "\n"
                                "Size 3000\n"
                                "FileStatus 2\n"
                                "AutoScript 0\n"
                                "UserString 0\n"
                                "end \n");
}

struct AutoCase {
  const char* name;
  int enable;  // "EnableAutoScripts"; -1: missing
  bool runs;
};

class ReceivedAutoscript : public ReceptionScripts, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(ReceivedAutoscript, RunsOnlyWhenEnabled) {
  const AutoCase& c = GetParam();
  const std::string ran = Folder() + "/autoscript-ran";
  const std::string done = Folder() + "/listed-done";
  const std::string src = Folder() + "/pkgsrc";
  WriteText(src + "/setup.tvr", "AppendTextToFile($AutoScript, #\"" + ran + "\");\n");
  fs::create_directories(Folder() + "/pkg");
  ASSERT_EQ(pkgtest::BuildPackage(Folder() + "/pkg/tool.qpk", src, {"setup.tvr"},
                                  PKG_ENTRY_COMPRESSED | PKG_ENTRY_AUTOSCRIPT),
            0);
  // A script run for every transmission, queued after the autoscript: once
  // it has written, an autoscript that was run has written too.
  const std::string listed = Script("listed.tvr", "Sleep(1000);\nAppendTextToFile(\"done\", #\"" + done + "\");\n");
  Setting([&](tovra::RegKey& k) { ASSERT_EQ(k.SetString(listed, ""), tovra::ERROR_SUCCESS); },
          "Software\\Vequor\\Tovra\\Receive\\ScriptsOnRecvFile");
  if (c.enable >= 0) {
    Setting([&](tovra::RegKey& k) {
      ASSERT_EQ(k.SetDword("EnableAutoScripts", static_cast<tovra::DWORD>(c.enable)), tovra::ERROR_SUCCESS);
    });
  }
  StartStation();
  Send(to_, {}, {Folder() + "/pkg/tool.qpk"});
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(done); }));
  EXPECT_TRUE(fs::exists(Folder() + "/recv/setup.tvr")) << "the package was not unpacked";
  EXPECT_EQ(fs::exists(ran), c.runs);
  if (c.runs) {
    EXPECT_EQ(ReadText(ran), Folder() + "/recv/setup.tvr");
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ReceivedAutoscript,
                         ::testing::Values(AutoCase{"Missing", -1, false}, AutoCase{"Off", 0, false},
                                           AutoCase{"On", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
