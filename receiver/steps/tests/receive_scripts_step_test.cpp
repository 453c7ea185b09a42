// The reception-scripts step and its variables against a stand-in for the
// service's ScriptRunner: which scripts run, with which variables, and when
// the settings are read again.
#include "receiver/steps/receive_scripts_step.h"

#include "component/tests/repository_home.h"
#include "platform/named_event.h"
#include "platform/registry.h"
#include "receiver/core/file_time.h"
#include "receiver/steps/receive_variables.h"
#include "receiver/core/tagged_list.h"
#include "receiver/steps/tests/step_tree.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>

using namespace tovra;
using namespace receivertest;

namespace {

// Replaces the script runner and the diagnostic log with fakes that write into these globals, then
// checks which scripts the reception step runs and what variables it hands them. The fixture
// registers the fakes, empties the globals before each test and writes the settings to the
// registry. Variables are compared as text: Lines turns a variable list into one line each, and
// Text renders the values, nested ones included.
std::vector<std::string> gRuns;  // "<path>" of each run
std::vector<std::string> gSeen;  // the variables of the last run, one line each
std::vector<std::string> gLog;
// Counted apart from the runs, since a runner can be made and then have nothing to run.
int gRunnersMade = 0;

// A value as text: maps with their keys sorted, so that rows need not know
// the map's own order.
std::string Text(const DataValue& v) {
  switch (v.GetBasicType()) {
    case bt_int: {
      // Read as 64 bits with sign, so an unsigned 32-bit value such as 4294967294 prints in full
      // and a negative status keeps its sign.
      std::int64_t n = 0;
      v.RetrieveValue(n);
      return std::to_string(n);
    }
    case bt_string: {
      std::string s;
      v.RetrieveValue(s);
      return "\"" + s + "\"";
    }
    case bt_array: {
      std::string out = "{";
      // Elements keep their own order, unlike map keys, so the order of the file lists is part of
      // what the tests compare.
      for (int i = 0; i < v.GetSize(); ++i) {
        DataValue element;
        v.GetValueAt(i, element);
        out += (i ? ", " : "") + Text(element);
      }
      return out + "}";
    }
    case bt_map: {
      std::map<std::string, std::string> sorted;
      POSITION at = v.GetStartPosition();
      while (at) {
        std::string key;
        DataValue element;
        v.GetNextAssoc(at, key, element);
        sorted[key] = Text(element);
      }
      std::string out = "[";
      // The text already starts with "[", so a length above 1 means that an entry came before and
      // a comma is due.
      for (const auto& [key, text] : sorted) out += (out.size() > 1 ? ", " : "") + key + "=" + text;
      return out + "]";
    }
    default:
      return "?";
  }
}

std::vector<std::string> Lines(const ScriptVariable* list) {
  std::vector<std::string> out;
  for (const ScriptVariable* v = list; v; v = v->next) out.push_back(v->name + " " + v->type.TypeName() + " " + Text(v->value));
  return out;
}

// The variables are turned into text during the call, so nothing here points into the step's list
// afterwards. Each run overwrites gSeen but adds to gRuns.
class FakeRunner final : public Component<FakeRunner, IScriptRunner> {
 public:
  int RunScriptWithVariables(const char* path, ScriptVariable* list) override {
    gRuns.emplace_back(path);
    gSeen = Lines(list);
    return 1;
  }
  int RunScript(const char*, const char*) override { return 0; }
  int RunScriptBlocking(const char*, const char*) override { return 0; }
};

// Keeps the level in front of the formatted text, which lets the tests compare whole lines. Text
// beyond 1023 characters would be cut.
class FakeLog final : public Component<FakeLog, IDiagnosticLog> {
 public:
  int Log(int level, const char* format, ...) override {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gLog.push_back(std::to_string(level) + " " + text);
    return 0;
  }
};

// The count goes up each time a runner is asked for, whether or not it then runs a script.
int MakeRunner(ISupport*, const zqID&, const zqID& iid, void** out) {
  ++gRunnersMade;
  return CreateModuleObject<FakeRunner>(iid, out);
}
int MakeLog(ISupport*, const zqID&, const zqID& iid, void** out) { return CreateModuleObject<FakeLog>(iid, out); }

class ReceiveScripts : public test::RepositoryHome {
 protected:
  // The globals outlive a test, so what an earlier one left is dropped before the fakes are
  // registered.
  void SetUp() override {
    RepositoryHome::SetUp();
    gRuns.clear();
    gSeen.clear();
    gLog.clear();
    gRunnersMade = 0;
    Repository::RegisterFactoryDirect(CLSID_ScriptRunner, "test", &MakeRunner, true, true);
    Repository::RegisterFactoryDirect(CLSID_DiagnosticLog, "test", &MakeLog, true, true);
  }
  static void Set(const char* name, const std::string& value) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kReceiveKey), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(name, value), ERROR_SUCCESS);
  }
  static void SetDword(const char* name, DWORD value) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kReceiveKey), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword(name, value), ERROR_SUCCESS);
  }
  // A listed script is a registry value whose name is the script's path; the data is only logged
  // beside it.
  static void List(const std::string& path, const std::string& data) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kReceiveScriptsListKey), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(path, data), ERROR_SUCCESS);
  }
  // The list belongs to the caller and is freed here, after its contents have been copied into
  // text.
  static std::vector<std::string> Variables(ITransmissionInfo* info) {
    ScriptVariable* list = nullptr;
    EXPECT_EQ(BuildReceiveVariables(info, &list), 0);
    std::vector<std::string> out = Lines(list);
    FreeReceiveVariables(list);
    return out;
  }
};

// Fills each record with values that differ from one another, so that two swapped fields would
// show. The variables themselves come in a fixed order; only the keys inside a map are sorted by
// Text.
TEST_F(ReceiveScripts, VariablesDescribeTheTransmissionAndItsFiles) {
  // An ID with its top bit set, expected as 4294967280 and not as a negative number.
  StepTree t(RS_Repaired, 0xFFFFFFF0);
  t.Add({RS_Complete, "/recv/a.txt", "/temp/a"});
  TransmissionStatusRecord* s = StatusRecordOf(t.get());
  *s = {RS_Repaired, 1, 1024, 1700000000, 11, 12, 13, 14, 15, 16, 17, 18};
  ReceivedFileRecord* r = FileRecordOf(t.get(), t.FileNode(0));
  // The sign matters field by field: this status stays -2, the flags 0x80000001 come out as
  // 2147483649, and the lost count of all ones comes out as -1.
  r->status = -2;
  r->virtual_path = "/news/a.txt";
  r->flags = 0x80000001;
  r->attributes = 0x20;
  r->modification_time = 1600000000;
  r->size = 21;
  r->transmission_size = 22;
  r->packets = 23;
  r->received = 24;
  r->missing = 25;
  r->lost = ~0ull;
  r->reception_start = 27;
  r->reception_stop = 28;
  SetTextRecord(t.get(), TI_PublicationName, "News");
  SetTextRecord(t.get(), TI_MainFilePath, "/recv/a.txt");
  SetTextRecord(t.get(), TI_AutoScriptPath, "/recv/setup.tvr");
  // The filter's four bytes follow 0x81, lowest first, and give 4294967294. The 0x05 after them
  // belongs to no variable and is stepped over; 0x82 then gives the user code 7 and 0x41 the
  // system code 3.
  t.tree().Set(nullptr, TI_Codes, {0x81, 0xFE, 0xFF, 0xFF, 0xFF, 0x05, 0x82, 7, 0, 0, 0, 0x41, 3});
  TaggedListWriter user;
  // The explicit length of 5 keeps the closing NUL, without which the user string would not be
  // accepted.
  user.Add(UD_UserString, B(std::string("abcd\0", 5)));
  t.tree().Set(nullptr, TI_UserData, user.Bytes());
  // The paths are recorded as a.txt at 0 and b.txt at 1, while $FilePaths lists b.txt first: the
  // order is reversed.
  TINode extracted = t.tree().Set(nullptr, TI_ExtractedFiles);
  SetTextRecord(t.get(), extracted, 0, "/recv/a.txt");
  SetTextRecord(t.get(), extracted, 1, "/recv/b.txt");

  const std::string tx = std::to_string(FileTimeOfSeconds(1700000000));
  const std::string mod = std::to_string(FileTimeOfSeconds(1600000000));
  EXPECT_EQ(Variables(t.get()),
            (std::vector<std::string>{
                "$MainFilePath string \"/recv/a.txt\"",
                "$AutoScript string \"/recv/setup.tvr\"",
                "$Filter int 4294967294",
                "$UserCode int 7",
                "$SystemCode int 3",
                "$UserString string \"abcd\"",
                "$TransmissionInfo map [CreationTime=11, CyclePacketCount=15, DataSize=1024, "
                "LostPacketCount=18, MissingPacketCount=17, PublicationName=\"News\", ReceivedPacketCount=16, "
                "RxStart=12, RxStop=13, SourceFileCount=1, Status=3, TransmissionID=4294967280, "
                "TransmissionPacketCount=14, TxStart=" + tx + "]",
                "$FilePaths array {\"/recv/b.txt\", \"/recv/a.txt\"}",
                "$RecvFileInfo array {[Attribute=32, FilePacketCount=23, Flag=2147483649, "
                "LocalFilePath=\"/recv/a.txt\", LostPacketCount=-1, MissingPacketCount=25, ModificationTime=" + mod +
                    ", ReceivedPacketCount=24, RecvTempFilePath=\"/temp/a\", RxStartTime=27, RxStopTime=28, Size=21, "
                "Status=-2, TransmissionSize=22, VirtualFilePath=\"/news/a.txt\"]}",
            }));
}

// An optional variable is left out when its record is cut short, and the others are still built: a
// system code without its byte does not cost the user code before it. A filter of 0 counts as no
// filter. In the row of unknown items only the last 0x81, the one followed by 5, is the filter;
// the earlier ones are data of another item.
TEST_F(ReceiveScripts, OptionalVariablesAppearOnlyWhenWholeInTheirRecords) {
  const struct {
    const char* name;
    Bytes codes;      // TI_Codes; empty: none
    Bytes user;       // entry 1000 of TI_UserData; "none": no record
    std::vector<std::string> present;
  } cases[] = {
      {"filter followed by three bytes only", {0x81, 1, 2, 3}, B("none"), {}},
      {"filter of 0", {0x81, 0, 0, 0, 0}, B("none"), {}},
      {"system code without its byte", {0x82, 1, 0, 0, 0, 0x41}, B("none"), {"$UserCode int 1"}},
      {"unknown items stepped over", {0x01, 0x42, 9, 0xC0, 2, 0x81, 0x81, 0x81, 5, 0, 0, 0}, B("none"),
       {"$Filter int 5"}},
      {"user string with its NUL", {}, B(std::string("abcd\0", 5)), {"$UserString string \"abcd\""}},
      {"user string without its NUL", {}, B("abcd"), {}},
      {"user string of its NUL alone", {}, B(std::string("\0", 1)), {"$UserString string \"\""}},
      {"user string of nothing", {}, Bytes{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepTree t(RS_Complete);
    if (!c.codes.empty()) t.tree().Set(nullptr, TI_Codes, c.codes);
    // "none" stands for no record, because an empty value is a case of its own: an entry that
    // exists but holds nothing, not even the NUL.
    if (c.user != B("none")) {
      TaggedListWriter user;
      user.Add(UD_UserString, c.user);
      t.tree().Set(nullptr, TI_UserData, user.Bytes());
    }
    std::vector<std::string> optional;
    for (const std::string& line : Variables(t.get())) {
      // These four are built for each transmission here; dropping them leaves just the optional
      // ones to compare.
      if (line.rfind("$MainFilePath", 0) != 0 && line.rfind("$TransmissionInfo", 0) != 0 &&
          line.rfind("$FilePaths", 0) != 0 && line.rfind("$RecvFileInfo", 0) != 0) {
        optional.push_back(line);
      }
    }
    EXPECT_EQ(optional, c.present);
  }
}

// A bare tree has no transmission status to describe, so the build answers -1. The list starts as
// null and is given back even after the failure.
TEST_F(ReceiveScripts, NoVariablesWithoutKeyOrStatus) {
  Tree t;
  ScriptVariable* list = nullptr;
  EXPECT_EQ(BuildReceiveVariables(t.get(), &list), -1);
  FreeReceiveVariables(list);
}

// One setting of the registry and one transmission status, with the scripts expected in the order
// they run. The answer follows the script set for the transmission's outcome: it is 1 where that
// one ran and 0 where only the package's own or the listed scripts did.
struct RunCase {
  const char* name;
  std::int32_t status;
  int autoscripts;  // "EnableAutoScripts": -1 missing
  bool package_autoscript;
  const char* on_complete;    // null: not set
  const char* on_incomplete;
  bool listed;
  int answer;
  std::vector<std::string> runs;
  bool runner = true;  // whether the step gets as far as the runner
};

class ReceiveScriptRuns : public ReceiveScripts, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ReceiveScriptRuns, RunsTheScriptsOfTheStatus) {
  const RunCase& c = GetParam();
  // For -1 the value is not written at all, which has to act like 0: the package's script does not
  // run.
  if (c.autoscripts >= 0) SetDword("EnableAutoScripts", static_cast<DWORD>(c.autoscripts));
  if (c.on_complete) Set("OnCompleteTransmission", c.on_complete);
  if (c.on_incomplete) Set("OnIncompleteTransmission", c.on_incomplete);
  if (c.listed) {
    // Listed scripts run in the order they were added, not by name: "every" comes before "also".
    // Empty data does not keep a script from running.
    List("/s/every.tvr", "kept");
    List("/s/also.tvr", "");
  }
  StepTree t(c.status);
  if (c.package_autoscript) SetTextRecord(t.get(), TI_AutoScriptPath, "/recv/auto.tvr");
  EXPECT_EQ(RunStep<ReceiveScriptsStep>(t.get()), c.answer);
  EXPECT_EQ(gRuns, c.runs);
  EXPECT_EQ(gRunnersMade, c.runner ? 1 : 0) << "nothing to run builds no variables and makes no runner";
  // With several scripts gSeen holds the variables of the last one, so this also shows that the
  // later scripts get $AutoScript. Where nothing ran there are no variables to look at.
  if (c.package_autoscript && !c.runs.empty()) {
    EXPECT_NE(std::find(gSeen.begin(), gSeen.end(), "$AutoScript string \"/recv/auto.tvr\""), gSeen.end());
  }
}

// The package's script runs for RS_Complete and RS_AlreadyPresent but not for RS_Incomplete, and
// RS_None takes the script for incomplete transmissions. AutoscriptsOnForAnIncomplete is the odd
// one: the package's script is enough to have a runner made, yet the status keeps it from running.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveScriptRuns,
    ::testing::Values(
        RunCase{"AutoscriptsMissing", RS_Complete, -1, true, nullptr, nullptr, false, 0, {}, false},
        RunCase{"AutoscriptsOff", RS_Complete, 0, true, nullptr, nullptr, false, 0, {}, false},
        RunCase{"AutoscriptsOn", RS_Complete, 1, true, nullptr, nullptr, false, 0, {"/recv/auto.tvr"}},
        RunCase{"AutoscriptsOnForAnIncomplete", RS_Incomplete, 1, true, nullptr, nullptr, false, 0, {}},
        RunCase{"AutoscriptsOnWithoutOne", RS_Complete, 1, false, nullptr, nullptr, false, 0, {}, false},
        RunCase{"AutoscriptsOffOthersStillRun", RS_Complete, 0, true, "/s/done.tvr", nullptr, true, 1,
                {"/s/done.tvr", "/s/every.tvr", "/s/also.tvr"}},
        RunCase{"AutoscriptThenCompleteThenListed", RS_AlreadyPresent, 1, true, "/s/done.tvr", "/s/part.tvr", true, 1,
                {"/recv/auto.tvr", "/s/done.tvr", "/s/every.tvr", "/s/also.tvr"}},
        RunCase{"IncompleteWithOnlyTheCompleteScript", RS_Incomplete, -1, false, "/s/done.tvr", nullptr, false, 0, {}, false},
        RunCase{"NothingReceived", RS_None, -1, false, "/s/done.tvr", "/s/part.tvr", false, 1, {"/s/part.tvr"}},
        RunCase{"ListedAlone", RS_Incomplete, -1, false, nullptr, nullptr, true, 0, {"/s/every.tvr", "/s/also.tvr"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected error is taken from the repository itself, so the test does not depend on its
// value. The script has to be set, because with nothing to run the step would not ask for a runner
// and would answer 0.
TEST_F(ReceiveScripts, WithoutARunnerAnswersTheRepositorysError) {
  Repository::UnregisterFactory(CLSID_ScriptRunner, "test");
  Set("OnCompleteTransmission", "/s/done.tvr");
  StepTree t(RS_Complete);
  void* probe = nullptr;
  const int error = Repository::CreateInstance(CLSID_ScriptRunner, nullptr, IScriptRunner::IID, &probe);
  ASSERT_NE(error, REP_OK);
  EXPECT_EQ(RunStep<ReceiveScriptsStep>(t.get()), error);
  StepTree no_status(RS_Complete);
  // Without a status the step cannot choose a script and answers -1, although the runner is still
  // missing too.
  no_status.tree()->DeleteRecord(nullptr, TI_TransmissionStatus);
  EXPECT_EQ(RunStep<ReceiveScriptsStep>(no_status.get()), -1);
}

// One step object is kept through all the calls, since the settings it has read are held between
// them. The log lines written while loading show when a load took place.
TEST_F(ReceiveScripts, ReadsItsSettingsAgainOnlyAfterTheEvent) {
  Set("OnCompleteTransmission", "/s/first.tvr");
  List("/s/every.tvr", "kept");
  void* out = nullptr;
  ASSERT_EQ(CreateModuleObject<ReceiveScriptsStep>(IPostProcessor::IID, &out), 0);
  auto* step = static_cast<IPostProcessor*>(out);
  StepTree t(RS_Complete);

  ASSERT_EQ(step->Process(t.get(), nullptr, nullptr, 0), 1);
  const std::vector<std::string> first_load = {
      "100 Tovra Script Post Processing : AutoScripts is Off",
      "100 Tovra Script Post Processing : On Complete Tovra Script: /s/first.tvr",
      "100 Tovra Script Post Processing : On Incomplete Tovra Script: ",
      "100 Tovra Script Post Processing : Tovra Script <0>: /s/every.tvr : kept",
  };
  EXPECT_EQ(gLog, first_load);

  // The registry changes but no event is set, so the second call runs the first script again and
  // logs nothing new.
  Set("OnCompleteTransmission", "/s/second.tvr");
  SetDword("EnableAutoScripts", 1);
  ASSERT_EQ(step->Process(t.get(), nullptr, nullptr, 0), 1);
  EXPECT_EQ(gLog, first_load) << "read again without the event";
  EXPECT_EQ(gRuns, (std::vector<std::string>{"/s/first.tvr", "/s/every.tvr", "/s/first.tvr", "/s/every.tvr"}));

  // Set once, before two calls: the first of them reloads and uses up the signal, and the second
  // works with what was loaded. The log therefore holds a single load while the scripts have run
  // twice.
  ASSERT_TRUE(SetNamedEvent(kReceiveScriptsEvent));
  gLog.clear();
  gRuns.clear();
  ASSERT_EQ(step->Process(t.get(), nullptr, nullptr, 0), 1);
  ASSERT_EQ(step->Process(t.get(), nullptr, nullptr, 0), 1);
  EXPECT_EQ(gLog, (std::vector<std::string>{
                      "100 Tovra Script Post Processing : AutoScripts is On",
                      "100 Tovra Script Post Processing : On Complete Tovra Script: /s/second.tvr",
                      "100 Tovra Script Post Processing : On Incomplete Tovra Script: ",
                      "100 Tovra Script Post Processing : Tovra Script <0>: /s/every.tvr : kept",
                  }))
      << "one reload for one signal";
  EXPECT_EQ(gRuns, (std::vector<std::string>{"/s/second.tvr", "/s/every.tvr", "/s/second.tvr", "/s/every.tvr"}));
  // Gives back the reference CreateModuleObject returned, after the last call that needs the
  // cached settings.
  step->Release();
}

}  // namespace
