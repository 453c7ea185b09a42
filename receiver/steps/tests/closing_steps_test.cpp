// The reception-log, extra-processing and user-data steps against stand-ins
// for the components they call: what they hand over, and when nothing.
#include "receiver/steps/post_processing_steps.h"

#include "component/tests/repository_home.h"
#include "platform/registry.h"
#include "receiver/steps/tests/step_tree.h"

#include <cstring>
#include <ctime>

using namespace tovra;
using namespace receivertest;

namespace {

// One log for all the fakes, in call order, so comparing it whole checks the arguments, the
// sequence and that nothing else was called.
std::vector<std::string> gCalls;

// Holds just the recording, and leaves reference counting and interface lookup to the derived
// classes, because the plain recorder and the batching one answer lookups differently.
class RecorderCalls : public IReceptionRecorder {
 public:
  // The texts stand in brackets so that an empty name or path is still visible in the log, as "[]
  // []".
  int RecordTransmission(std::uint32_t id, int status, const char* name, const char* main, std::uint32_t tx,
                         std::uint32_t rx_start, std::uint32_t rx_stop) override {
    gCalls.push_back("transmission " + std::to_string(id) + " " + std::to_string(status) + " [" + name + "] [" + main +
                     "] " + std::to_string(tx) + " " + std::to_string(rx_start) + " " + std::to_string(rx_stop));
    return 0;
  }
  int RecordFile(std::uint32_t id, int status, const char* path, int reserved, std::uint32_t rx_start,
                 std::uint32_t rx_stop) override {
    gCalls.push_back("file " + std::to_string(id) + " " + std::to_string(status) + " " + path + " " +
                     std::to_string(reserved) + " " + std::to_string(rx_start) + " " + std::to_string(rx_stop));
    return 0;
  }
  // Only the first byte of the id is logged, enough to recognise the id that a test has put into
  // the tree.
  int RecordAnnouncement(const void* guid, int status) override {
    gCalls.push_back("announcement " + std::to_string(static_cast<const std::uint8_t*>(guid)[0]) + " " +
                     std::to_string(status));
    return 0;
  }
};

// It does not implement IReceptionBatch, so the step writes its rows directly, without begin and
// end.
class FakeRecorder final : public Component<FakeRecorder, RecorderCalls> {};

// A recorder that lands a run's rows together; its commit fails while
// gFailCommit is set.
bool gFailCommit = false;
// Both interfaces bring their own base, so lookup and counting are written out here once and serve
// both.
class BatchingRecorder final : public RecorderCalls, public IReceptionBatch {
 public:
  int QueryInterface(const zqID& iid, void** out) override {
    // Each answer needs its cast: the two interfaces sit at different addresses inside the object,
    // and the caller uses the pointer as exactly the type it asked for. ISupport is answered
    // through the recorder side, so asking for it gives the same pointer each time.
    if (iid == ISupport::IID || iid == IReceptionRecorder::IID) {
      *out = static_cast<IReceptionRecorder*>(this);
    } else if (iid == IReceptionBatch::IID) {
      *out = static_cast<IReceptionBatch*>(this);
    } else {
      *out = nullptr;
      return REP_E_NOINTERFACE;
    }
    // The caller owns a reference to what it was given. The failing branch has returned before
    // this and adds none.
    AddRef();
    return REP_OK;
  }
  int AddRef() override { return ++refs_; }
  int Release() override {
    // The count is copied first because refs_ is gone once the object has deleted itself.
    const int left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  int BeginRecords() override {
    gCalls.push_back("begin");
    return 0;
  }
  int EndRecords() override {
    gCalls.push_back(gFailCommit ? "end failed" : "end");
    // Only a negative answer makes the step write its rows again.
    return gFailCommit ? -1 : 0;
  }

 private:
  int refs_ = 0;
};

int MakeBatching(ISupport*, const zqID&, const zqID& iid, void** out) {
  auto* r = new BatchingRecorder();
  // The count starts at 0, so a reference is held during the lookup. On success the count goes 1,
  // 2, 1 and the caller keeps the last one; on failure the Release below brings it to 0 and frees
  // the object.
  r->AddRef();
  const int result = r->QueryInterface(iid, out);
  r->Release();
  return result;
}

// Only the blocking call with a path and an opening text is logged. A step that used one of the
// other three would leave the log empty and fail the comparison.
class FakeRunner final : public Component<FakeRunner, IScriptRunner2> {
 public:
  int RunScriptWithVariables(const char*, const char*, ScriptVariable*) override { return 0; }
  int RunScript(const char*, const char*) override { return 0; }
  int RunScriptBlockingEx(const char*, const char*, DataValue**, char**) override { return 0; }
  int RunScriptBlocking(const char* path, const char* init) override {
    gCalls.push_back(std::string("run [") + path + "] " + init);
    // A nonzero answer that the step must not take for a failure: the cases which run a script
    // expect 0 from the step.
    return 1;
  }
};

template <class T>
int Make(ISupport*, const zqID&, const zqID& iid, void** out) {
  return CreateModuleObject<T>(iid, out);
}

class ClosingSteps : public tovra::test::RepositoryHome {
 protected:
  // The log is cleared for each test, and both components are registered even where a test uses
  // only one.
  void SetUp() override {
    RepositoryHome::SetUp();
    gCalls.clear();
    Repository::RegisterFactoryDirect(CLSID_ReceptionLog, "test", &Make<FakeRecorder>, true, true);
    Repository::RegisterFactoryDirect(CLSID_ScriptRunner, "test", &Make<FakeRunner>, true, true);
  }
};

// FILETIME of a time in seconds since 1970.
std::uint64_t FileTime(std::uint32_t seconds) { return (seconds + 11644473600ull) * 10000000ull; }

// A status and the complete list of calls it should lead to; an empty list means that the recorder
// is left alone.
struct LogCase {
  const char* name;
  std::int32_t status;
  std::vector<std::string> calls;
};

class ReceptionLogRows : public ClosingSteps, public ::testing::WithParamInterface<LogCase> {};

TEST_P(ReceptionLogRows, RecordsWhatTheStatusCallsFor) {
  // The id is above the signed range: 0xFFFFFFF0 must be logged as 4294967280, where a signed
  // conversion would give -16.
  StepTree t(GetParam().status, 0xFFFFFFF0);
  TransmissionStatusRecord* s = StatusRecordOf(t.get());
  s->transmission_start = 1700000000;
  s->reception_start = FileTime(1700000100);
  s->reception_stop = FileTime(1700000200);
  SetTextRecord(t.get(), TI_PublicationName, "News");
  SetTextRecord(t.get(), TI_MainFilePath, "/recv/a.txt");
  // The other fifteen bytes are zero, and the 9 is what the log shows as "announcement 9".
  const std::uint8_t guid[16] = {9};
  t.tree().Set(nullptr, TI_AnnouncementGuid, Bytes(guid, guid + 16));
  // The paths are child records of one node, added in the order a, b. The expected rows list b
  // first, because the step meets the children in the tree's order, newest first.
  TINode extracted = t.tree().Set(nullptr, TI_ExtractedFiles);
  SetTextRecord(t.get(), extracted, 0, "/recv/a.txt");
  SetTextRecord(t.get(), extracted, 1, "/recv/b.txt");
  ASSERT_EQ(RunStep<ReceptionLogStep>(t.get()), 0);
  EXPECT_EQ(gCalls, GetParam().calls);
}

const std::string kId = "4294967280";
// Incomplete gives the transmission row alone. Complete and repaired add the announcement and the
// files, each row with its own status number. The remaining three statuses record nothing, and the
// step still answers 0.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ReceptionLogRows,
    ::testing::Values(
        LogCase{"Incomplete", RS_Incomplete,
                {"transmission " + kId + " 1 [News] [/recv/a.txt] 1700000000 1700000100 1700000200"}},
        LogCase{"Complete",
                RS_Complete,
                {"transmission " + kId + " 2 [News] [/recv/a.txt] 1700000000 1700000100 1700000200",
                 "announcement 9 2", "file " + kId + " 2 /recv/b.txt 0 1700000100 1700000200",
                 "file " + kId + " 2 /recv/a.txt 0 1700000100 1700000200"}},
        LogCase{"Repaired",
                RS_Repaired,
                {"transmission " + kId + " 3 [News] [/recv/a.txt] 1700000000 1700000100 1700000200",
                 "announcement 9 3", "file " + kId + " 3 /recv/b.txt 0 1700000100 1700000200",
                 "file " + kId + " 3 /recv/a.txt 0 1700000100 1700000200"}},
        LogCase{"NothingReceived", RS_None, {}}, LogCase{"AlreadyPresent", RS_AlreadyPresent, {}},
        LogCase{"KeptNewer", RS_KeptNewer, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClosingSteps, ReceptionLogLandsARunsRowsTogetherAndWritesThemAgainWhenTheCommitFails) {
  // Takes the place of the plain recorder that SetUp registered under the same class id.
  Repository::RegisterFactoryDirect(CLSID_ReceptionLog, "test", &MakeBatching, true, true);
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "the commit fails" : "the commit lands");
    gFailCommit = fail;
    gCalls.clear();
    StepTree t(RS_Complete, 5);
    TINode extracted = t.tree().Set(nullptr, TI_ExtractedFiles);
    SetTextRecord(t.get(), extracted, 0, "/recv/a.txt");
    ASSERT_EQ(RunStep<ReceptionLogStep>(t.get()), 0);
    ASSERT_GE(gCalls.size(), 4u);
    // The missing times are filled from the clock, so the rows cannot be written down beforehand.
    // They are taken from the log itself, between "begin" and the end, and only their beginnings
    // are checked against fixed text.
    std::vector<std::string> rows(gCalls.begin() + 1, gCalls.begin() + 3);
    EXPECT_EQ(gCalls.front(), "begin");
    EXPECT_TRUE(rows[0].starts_with("transmission 5 2 ")) << rows[0];
    EXPECT_TRUE(rows[1].starts_with("file 5 2 /recv/a.txt ")) << rows[1];
    // After a failed commit the same rows again, each landing alone.
    std::vector<std::string> want = {"begin", rows[0], rows[1], fail ? "end failed" : "end"};
    // The step fixes its times once per run, before the first attempt, so the repeated rows must
    // match the first ones to the last digit.
    if (fail) want.insert(want.end(), rows.begin(), rows.end());
    EXPECT_EQ(gCalls, want);
  }
  // The flag is global and SetUp does not touch it, so it goes back to the value the other tests
  // start from.
  gFailCommit = false;
}

TEST_F(ClosingSteps, ReceptionLogFillsMissingTextsAndTimes) {
  StepTree t(RS_Incomplete, 5);
  // Read before the step runs, so a time filled in by the step cannot be earlier than this.
  const std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
  ASSERT_EQ(RunStep<ReceptionLogStep>(t.get()), 0);
  ASSERT_EQ(gCalls.size(), 1u);
  const std::string head = "transmission 5 1 [] [] ";
  ASSERT_EQ(gCalls[0].substr(0, head.size()), head) << gCalls[0];
  unsigned tx = 0, rx_start = 0, rx_stop = 0;
  ASSERT_EQ(std::sscanf(gCalls[0].c_str() + head.size(), "%u %u %u", &tx, &rx_start, &rx_stop), 3) << gCalls[0];
  for (unsigned time : {tx, rx_start, rx_stop}) EXPECT_GE(time, before) << "a missing time is now";
}

TEST_F(ClosingSteps, ReceptionLogWithoutKeyOrStatusRecordsNothing) {
  Tree t;
  // The key below is sound, so it is the short status record that makes the step fail, before any
  // row is written.
  t.Set(nullptr, TI_TransmissionStatus, Bytes(8, 2));  // too short for its layout
  TransmissionKeyRecord key{1, 0, 0, 0};
  t.Set(nullptr, TI_TransmissionKey, RecordBytes(key));
  EXPECT_EQ(RunStep<ReceptionLogStep>(t.get()), -1);
  EXPECT_EQ(gCalls, std::vector<std::string>{});
}

// One registry setting, one transmission and the script run it should cause, with the step's
// answer. A null setting leaves the registry value out, which is not the same as an empty one.
struct ExtraCase {
  const char* name;
  const char* setting;  // the value for code 7; null: none
  std::int32_t status;
  std::vector<std::string> temp_paths;  // in control-record order
  int answer;
  std::vector<std::string> calls;
};

class ExtraProcessing : public ClosingSteps, public ::testing::WithParamInterface<ExtraCase> {};

TEST_P(ExtraProcessing, RunsTheConfiguredScriptWithTheTemporaryPaths) {
  const ExtraCase& c = GetParam();
  if (c.setting) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kExtraProcessingKey), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("7", c.setting), ERROR_SUCCESS);
  }
  StepTree t(c.status);
  // Each file is added as complete whatever the case's own status is, so the incomplete case is
  // held back by the status of the transmission alone.
  for (const std::string& p : c.temp_paths) t.Add({RS_Complete, "/recv/x", p});
  // The number is looked up as the name of a registry value, here "7", and is passed to the step
  // as its four raw bytes.
  const std::uint32_t code = 7;
  EXPECT_EQ(RunStep<ExtraProcessingStep>(t.get(), nullptr, &code, 4), c.answer);
  EXPECT_EQ(gCalls, c.calls);
}

// The setting is split at the bar and the blanks around it go; the second part follows the path
// list. Later files come first in that list. No setting, an empty one or an incomplete
// transmission answers 0 without a run. A path holding a quote or a line break answers -1 and runs
// nothing, since it could end its string and be read as script text.
INSTANTIATE_TEST_SUITE_P(
    Settings, ExtraProcessing,
    ::testing::Values(
        ExtraCase{"PathAndExtraText", "/s/x.tsc | $Mode = 2;", RS_Complete, {"/t/a.1.ZDT", "/t/b.1.ZDT"}, 0,
                  {"run [/s/x.tsc] $TempFilePaths={#\"/t/b.1.ZDT\",#\"/t/a.1.ZDT\",};$Mode = 2;"}},
        ExtraCase{"PathAlone", "/s/x.tsc", RS_Repaired, {"/t/a.1.ZDT"}, 0,
                  {"run [/s/x.tsc] $TempFilePaths={#\"/t/a.1.ZDT\",};"}},
        ExtraCase{"NoSetting", nullptr, RS_Complete, {"/t/a"}, 0, {}},
        ExtraCase{"EmptySetting", "", RS_Complete, {"/t/a"}, 0, {}},
        ExtraCase{"IncompleteTransmission", "/s/x.tsc", RS_Incomplete, {"/t/a"}, 0, {}},
        ExtraCase{"PathThatWouldEndItsString", "/s/x.tsc", RS_Complete, {"/t/a\";System(\"rm\");#\""}, -1, {}},
        ExtraCase{"PathWithALineBreak", "/s/x.tsc", RS_Complete, {"/t/a\nb"}, -1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClosingSteps, ExtraProcessingTakesOnlyAFourByteCodeAndPassesTheAnnouncement) {
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kExtraProcessingKey), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("7", "/s/x.tsc"), ERROR_SUCCESS);
  StepTree t(RS_Complete);
  const zqID guid = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
  t.tree().Set(nullptr, TI_AnnouncementGuid, RecordBytes(guid));
  // One byte longer than a code, so that lengths 3, 4 and 5 can all be tried on the same buffer.
  const std::uint8_t code[5] = {7, 0, 0, 0, 0};
  EXPECT_EQ(RunStep<ExtraProcessingStep>(t.get(), nullptr, code, 3), -1);
  EXPECT_EQ(RunStep<ExtraProcessingStep>(t.get(), nullptr, code, 5), -1);
  // Checked before the good call, while the log can show that the wrong lengths ran nothing.
  EXPECT_EQ(gCalls, std::vector<std::string>{});
  // With no files the path list is still passed, as {}, and the announcement id follows it in
  // registry text form.
  EXPECT_EQ(RunStep<ExtraProcessingStep>(t.get(), nullptr, code, 4), 0);
  EXPECT_EQ(gCalls, std::vector<std::string>{
                        "run [/s/x.tsc] $TempFilePaths={};$AnnouncementGuid=\"{01020304-0506-0708-0102-030405060708}\";"});
}

TEST_F(ClosingSteps, UserDataIsKeptAsSent) {
  StepTree t(RS_Complete);
  const Bytes data = B("\x01\x00\x00\x00\xe8\x03\x03\x00hi");
  EXPECT_EQ(RunStep<UserStringStep>(t.get(), nullptr, data.data(), static_cast<std::int32_t>(data.size())), 0);
  EXPECT_EQ(t.tree().Get(nullptr, TI_UserData), data);
  StepTree empty(RS_Complete);
  // The pointer is valid here and only the length is 0. The step succeeds but sets no record, so a
  // reader finds the data absent instead of empty.
  EXPECT_EQ(RunStep<UserStringStep>(empty.get(), nullptr, data.data(), 0), 0);
  EXPECT_EQ(empty.tree().Get(nullptr, TI_UserData), B("missing"));
}

}  // namespace
