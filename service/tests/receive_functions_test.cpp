// The receive-log script functions over the real ReceptionLog and
// AnnouncementStore components and their database; built into the
// receive-database test programs (outside/), so that they run on SQLite and
// on PostgreSQL alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "component/announcement_store.h"
#include "component/reception_log.h"
#include "receive_db/tests/receive_backend.h"
#include "service/created_component.h"
#include "service/script_host.h"
#include "service/tests/script_host_fixture.h"

namespace {

using namespace tovra;

// Each test starts from the same sample log, written through the recorder component and not by
// SQL. The ids 7, 8 and 9 and the file paths expected below all come from test::RecordSampleLog.
class ReceiveFunctionsTest : public test::ReceiveDatabaseTest {
 protected:
  void SetUp() override {
    ReceiveDatabaseTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // asked for here before anything uses the database.
    if (IsSkipped() || HasFatalFailure()) return;
    scripts_ = home_.folder() / "scripts";
    std::filesystem::create_directories(scripts_);
    host_ = std::make_unique<ScriptHost>(parts_.Parts(false));
    ASSERT_EQ(host_->CreateEngine(), 1);
    CreatedComponent<IReceptionRecorder> recorder(CLSID_ReceptionLog);
    ASSERT_TRUE(recorder);
    test::RecordSampleLog(*recorder.operator->());
  }
  void TearDown() override {
    // The engine goes before the base class takes down what the scripts worked on.
    host_.reset();
    ReceiveDatabaseTest::TearDown();
  }

  // Runs the text to its end and expects no error. The exit value comes back in script notation:
  // strings keep their quotes, so an empty string is "\"\"" and not "".
  std::string Run(const std::string& text) {
    EngineUse engine = host_->Engine().Acquire();
    const test::Outcome out = test::RunText(*engine.operator->(), scripts_, text);
    EXPECT_EQ(out.error, "") << text;
    return out.exit_value;
  }

  std::string scripts_;
  test::HostParts parts_;
  std::unique_ptr<ScriptHost> host_;
};

TEST_F(ReceiveFunctionsTest, QueryAndReadTransmissions) {
  // Filter entries are combined: Name and Status together leave only 8. An empty map selects
  // everything, while an unknown key selects nothing instead of being ignored.
  struct Case {
    const char* script;
    const char* exit_value;
  } cases[] = {
      {"map p; exit QueryTransmissions(p);", "{7,8,9}"},
      {"exit QueryTransmissions([\"Status\" => 2]);", "{7,9}"},
      {"exit QueryTransmissions([\"Name\" => \"Weather\", \"Status\" => 1]);", "{8}"},
      {"exit QueryTransmissions([\"Unknown\" => 1]);", "{}"},
      {"map m = GetTransmissionInfo(7); array f = m[\"Files\"]; map second = f[1];"
       "exit m[\"Name\"] + \"|\" + m[\"MainFilePath\"] + \"|\" + second[\"FilePath\"];",
       "\"News|/recv/news/a.txt|/recv/news/b.txt\""},
      {"map m = GetTransmissionInfo(8); exit m[\"Status\"];", "1"},
      {"exit GetTransmissionInfo(12345);", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.script), c.exit_value);
  }
}

TEST_F(ReceiveFunctionsTest, DeleteEntries) {
  // The rows build on each other, so their order matters. Transmission 7 has two files, 8 has one
  // and 9 none. The string in {7, "8"} makes the whole call answer 0 and delete nothing, not even
  // 7. Deleting 7 again at the end still answers 1.
  struct Case {
    const char* script;
    const char* exit_value;
    std::int64_t transmissions, files;  // rows left afterwards
  } cases[] = {
      {"exit DeleteTransmissionEntries({7, \"8\"});", "0", 3, 3},
      {"DeleteFileEntry(\"/recv/news/b.txt\"); exit 1;", "1", 3, 2},
      {"DeleteTransmissionEntry(8); exit 1;", "1", 2, 1},
      {"exit DeleteTransmissionEntries({7, 9});", "1", 0, 0},
      {"exit DeleteTransmissionEntries({7});", "1", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.script), c.exit_value);
    EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM Transmissions"), c.transmissions);
    EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM ReceivedFiles"), c.files);
  }
}

TEST_F(ReceiveFunctionsTest, AnnouncementTextsByTheirId) {
  CreatedComponent<IAnnouncementStore> store(CLSID_AnnouncementStore);
  ASSERT_TRUE(store);
  // The same id as the text below, which mixes upper and lower case hex digits; an id differing in
  // its last digit gives an empty string and no error.
  const zqID id = {0x0A1B2C3D, 0, 0x1111, {0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0xAA, 0xAA}};
  ASSERT_EQ(store->StoreAnnouncementText(id, "Tonight's \"bulletin\""), 0);
  EXPECT_EQ(Run("exit GetAnnouncementText(\"{0a1b2c3d-0000-1111-2222-33334444AAAA}\");"),
            "\"Tonight\\'s \\\"bulletin\\\"\"");
  EXPECT_EQ(Run("exit GetAnnouncementText(\"{0a1b2c3d-0000-1111-2222-33334444AAAB}\");"), "\"\"");
}

}  // namespace
