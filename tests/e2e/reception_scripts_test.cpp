// Reception scripts and acknowledgements end to end: the station runs the
// configured script after a transmission with the transmission's variables,
// which the script writes out; runs a received package's autoscript only
// when autoscripts are enabled; and delivers the acknowledgement report a
// sender asks for through the file-based return link.
#include "tests/e2e/e2e_station.h"

#include "package/tests/test_util.h"
#include "platform/registry.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

namespace {

using namespace e2e;
namespace fs = std::filesystem;
using tovra::test::ReadText;
using tovra::test::WriteText;

// Stands up a station with one loopback channel and gives the tests helpers for its settings and
// scripts. Each test puts its settings in place before it calls StartStation.
class ReceptionScripts : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    const unsigned port = FreeUdpPort();
    AddChannel("1", "127.0.0.1", port);
    to_ = "127.0.0.1:" + std::to_string(port);
  }

  // The ASSERTs return from this helper only, not from the test that calls it. A failure is still
  // recorded, but the test runs on.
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
  // The output path is spliced into the script's text, and each call of Line appends one "name
  // value" line. The "end" line comes last, so its presence means that the lines before it are
  // written.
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
  // Line puts a space after the name even when the value is empty, hence "end " with its space.
  // Waiting for it keeps the comparison below from seeing a half-written file.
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

// One registry setting and whether the autoscript should run under it. A negative enable leaves
// the value unwritten, so that case tests the station's default.
struct AutoCase {
  const char* name;
  int enable;  // "EnableAutoScripts"; -1: missing
  bool runs;
};

class ReceivedAutoscript : public ReceptionScripts, public ::testing::WithParamInterface<AutoCase> {};

// The package's autoscript and a listed script each leave a file behind. The listed script's file
// shows that the station has got past the autoscript's turn, so a missing autoscript file means it
// was not run rather than not run yet.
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
  // Under this key the script's path is the name of the value, and the value's data stays empty.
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
  // The unpacked script must be there in every case. Without this check, a package that was never
  // unpacked would pass as an autoscript held back by the setting.
  EXPECT_TRUE(fs::exists(Folder() + "/recv/setup.tvr")) << "the package was not unpacked";
  EXPECT_EQ(fs::exists(ran), c.runs);
  if (c.runs) {
    // The autoscript wrote out $AutoScript, which must name the unpacked copy in the receive
    // folder and not the file in the source folder.
    EXPECT_EQ(ReadText(ran), Folder() + "/recv/setup.tvr");
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ReceivedAutoscript,
                         ::testing::Values(AutoCase{"Missing", -1, false}, AutoCase{"Off", 0, false},
                                           AutoCase{"On", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The report's records by tag (the magic and the closing 0 checked).
std::map<std::uint32_t, std::string> ReportRecords(const std::string& bytes) {
  // An empty map means that the bytes are not a whole report. If a tag comes twice, the later
  // record replaces the earlier one.
  std::map<std::uint32_t, std::string> records;
  if (bytes.compare(0, 4, "PMQZ") != 0) return records;
  std::size_t at = 4;
  // Reads the next four bytes in the machine's own byte order and moves on. With fewer than four
  // left it returns false and leaves both v and the position alone.
  auto word = [&](std::uint32_t& v) {
    if (at + 4 > bytes.size()) return false;
    std::memcpy(&v, bytes.data() + at, 4);
    at += 4;
    return true;
  };
  std::uint32_t tag = 0, length = 0;
  // Each record is a tag, a length and that many bytes of data. A record with 4 bytes of data thus
  // moves the position by 12. The loop ends at tag 0, or early where the bytes run out.
  while (word(tag) && tag != 0 && word(length) && at + length <= bytes.size()) {
    records[tag] = bytes.substr(at, length);
    at += length;
  }
  // A report cut short leaves the last tag read non-zero, and bytes after the closing 0 leave the
  // position short of the end. Either way the records already read are dropped too.
  if (tag != 0 || at != bytes.size()) records.clear();
  return records;
}

// Data that is not exactly four bytes long reads as 0.
std::uint32_t Word(const std::string& data) {
  std::uint32_t v = 0;
  if (data.size() == 4) std::memcpy(&v, data.data(), 4);
  return v;
}

// The file-based return link, registered and named by the settings.
void UseFileReturnLink() {
  // Registers the built library with zqreg; the settings below then select the link by its class
  // id. Tests call this before StartStation.
  const tovra::test::ProgramRun r = tovra::test::RunBuilt("zqreg", {tovra::test::BuiltFile("ReturnLink.so")});
  ASSERT_EQ(r.exit, 0) << r.err;
  tovra::RegKey k;
  ASSERT_EQ(k.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\ReturnLink\\FileBased"), tovra::ERROR_SUCCESS);
  ASSERT_EQ(k.SetString("CurrentCID", "{cb25ff20-c78d-11d2-978d-4e21b7c05d93}"), tovra::ERROR_SUCCESS);
}

// The regular files of a folder.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  // With an error code, a folder that does not exist gives an empty list instead of an exception,
  // so callers can poll before the station has made it.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.is_regular_file()) names.push_back(e.path().filename());
  }
  return names;
}

TEST_F(ReceptionScripts, AnAcknowledgementAskedForIsDeliveredThroughTheReturnLink) {
  UseFileReturnLink();
  StartStation();
  // Step 2 without data asks for a report in any case; the user-data step
  // beside it gives the list the data a step list must carry.
  const std::uint32_t id = Send(to_, {"--steps", "2,100=x"}, {SourceFile("a.bin", 3000)});
  const std::string delivered = home_.home() + "/ack/delivered/{00000000-0000-0000-0000-000000000000}";
  std::string report;
  // The folder may not exist yet, so the error code keeps the iterator from throwing and the poll
  // goes on. The test makes one transmission, so whichever name is found is taken as its report.
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(delivered, ec)) report = e.path().filename();
    return !report.empty();
  }));
  const std::map<std::uint32_t, std::string> records = ReportRecords(ReadText(delivered + "/" + report));
  // This has to come before the lookups below, because at() throws on a tag that is not there.
  ASSERT_FALSE(records.empty()) << "not a whole report";
  // The file name has four parts joined by dots: the values of records 101 and 100, the
  // transmission id and the value of record 20.
  EXPECT_EQ(report, std::to_string(Word(records.at(101))) + "." + std::to_string(Word(records.at(100))) + "." +
                        std::to_string(id) + "." + std::to_string(Word(records.at(20))));
  EXPECT_EQ(Word(records.at(21)), id);
  EXPECT_EQ(Word(records.at(23)), 1u) << "received whole";
  EXPECT_EQ(Word(records.at(27)), 0u) << "nothing lost";
  EXPECT_NE(records.at(29).find("a.bin"), std::string::npos);
  // 3000 is 0x0BB8, so the eight little-endian bytes start with B8 0B. The explicit length keeps
  // the zero bytes, at the first of which the string would otherwise end.
  EXPECT_EQ(records.at(32), std::string("\xB8\x0B\0\0\0\0\0\0", 8)) << "the file's size, 3000";
  EXPECT_FALSE(fs::exists(home_.home() + "/ack/outbox/{00000000-0000-0000-0000-000000000000}/" + report));
}

// A report still waiting when the station stops goes out at its time once
// the station is back, not only when a later report of its session comes.
TEST_F(ReceptionScripts, AReportWaitingWhenTheStationStopsLeavesAtItsTimeAfterARestart) {
  UseFileReturnLink();
  StartStation();
  // Step 2 with ACK_Timing {1, delay 8 s, spread 0}: one entry (id 4002, 12 bytes).
  const std::string timing = "01000000a20f0c00010000000800000000000000";
  // The hex after "2:" is the step's data, where the test above sends step 2 with none. The delay
  // leaves time to stop the station while the report still waits.
  Send(to_, {"--steps", "2:" + timing}, {SourceFile("a.bin", 3000)});
  const std::string ack = home_.home() + "/ack";
  const std::string session = "{00000000-0000-0000-0000-000000000000}";
  ASSERT_TRUE(WaitUntil([&] { return FilesIn(ack + "/outbox/" + session).size() == 1; }));
  // The due time lies beside the session's folder, not in it, so FilesIn does not count it as a
  // report.
  const std::string due_text = ReadText(ack + "/outbox/" + session + ".due");
  ASSERT_FALSE(due_text.empty()) << "no due time kept beside the report";
  const std::time_t due = std::stoll(due_text);
  EXPECT_EQ(station_.Stop(), 0);
  // Had the report gone out before the stop, the rest of the test would show nothing about the
  // restart.
  ASSERT_EQ(FilesIn(ack + "/outbox/" + session).size(), 1u) << "delivered before the stop";

  StartStation();
  const std::time_t started = std::time(nullptr);
  ASSERT_TRUE(WaitUntil([&] { return FilesIn(ack + "/delivered/" + session).size() == 1; }))
      << "the report stayed in the outbox after the restart";
  const std::time_t left = std::time(nullptr);
  // The clock counts whole seconds, so one second of slack is allowed. With due at 1008, leaving
  // at 1007 passes and at 1006 fails.
  EXPECT_GE(left + 1, due) << "it left before its time";
  // A restart may end after the due time, so the three seconds count from the later of the two.
  // With due at 1008, a station back at 1003 has until 1011, and one back at 1012 has until 1015.
  EXPECT_LE(left, std::max(due, started) + 3) << "it left long after its time";
  // Delivery must also take the report out of the outbox, not just copy it.
  EXPECT_EQ(FilesIn(ack + "/outbox/" + session), std::vector<std::string>{});
}

}  // namespace
