/*
 * Exercises the functions the script host offers to scripts, in two ways: Run sends script text
 * through a real engine, while Function fetches a table entry so a test can call it with
 * hand-built arguments. Either way the result is compared in script-text form, and side effects
 * are read from the recording logger, scheduler and dispatcher in HostParts. Components looked up
 * through Repository are replaced by two global doubles, which a test registers itself once SetUp
 * has initialized the repository. Because those doubles outlive a single test, their state carries
 * over unless it is set again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "component/announcement_store.h"
#include "component/reception_log.h"
#include "component/repository.h"
#include "component/system_info.h"
#include "script/builtins/script_time.h"
#include "service/host_function.h"
#include "service/script_host.h"
#include "service/tests/script_host_fixture.h"

namespace {

using namespace tovra;
using test::RunText;

// A component of the service's world as a test double: one object for the
// whole test program that counts how often it was made.
template <class Interface>
class Double : public Interface {
 public:
  int QueryInterface(const zqID& iid, void** out) override {
    // Only the base interface and the one being doubled are answered; another id gets a null
    // pointer, so a lookup under the wrong id fails instead of returning a badly typed object.
    if (iid != ISupport::IID && iid != Interface::IID) {
      *out = nullptr;
      return REP_E_NOINTERFACE;
    }
    *out = static_cast<Interface*>(this);
    return REP_OK;
  }
  // The counts are constants because the doubles are globals: a caller's Release must not destroy
  // them.
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  // Raised by MakeDouble, not by the constructor, so it counts factory calls.
  int made = 0;
};

struct FakeSystemInfo final : Double<ISystemInfo> {
  int GetValue(std::uint32_t tag, int* out) override {
    if (tag != kStationIdTag) return REP_E_NOTSUPPORTED;
    // A station id of 0 plays the failing component, and `out` stays untouched then.
    if (station_id == 0) return REP_E_FAIL;
    *out = static_cast<int>(station_id);
    return REP_OK;
  }
  std::uint32_t station_id = 0;
} system_info;

struct FakeAnnouncements final : Double<IAnnouncementStore> {
  int GetAnnouncementText(const zqID& guid, char** text, int* length) override {
    // Noted before the `known` check, so the id is on record for a failed lookup as well.
    asked = guid;
    if (!known) return -1;
    // The length counts past the zero on purpose: the copy stops at the zero.
    *text = static_cast<char*>(std::malloc(16));
    // Fifteen bytes: nine letters, the inner zero, four letters of junk and the literal's closing
    // zero. The length of 14 leaves out only that last zero, so a caller trusting it would carry
    // the junk along.
    std::memcpy(*text, "announced\0junk", 15);
    *length = 14;
    return 0;
  }
  void FreeText(char* text) override {
    // Counted so that a test can prove the text goes back to the store that allocated it, exactly
    // once.
    ++freed;
    std::free(text);
  }
  int StoreAnnouncementText(const zqID&, const char*) override { return -1; }
  bool known = true;
  zqID asked{};
  int freed = 0;
} announcements;

// One factory serves both class ids: anything other than CLSID_SystemInfo gets the announcement
// double. The counter goes up before the interface is asked for, so a refused id counts too.
int MakeDouble(ISupport*, const zqID& clsid, const zqID& iid, void** out) {
  if (clsid == CLSID_SystemInfo) {
    ++system_info.made;
    return system_info.QueryInterface(iid, out);
  }
  ++announcements.made;
  return announcements.QueryInterface(iid, out);
}

// The function of that name from the host's tables.
const HostFunctionEntry& Function(const std::string& name) {
  // The space in front and the parenthesis behind make the match exact: "EventLog" does not hit
  // the declaration of EventLogError. The reference returned outlives `table`, which is a copy, so
  // the tables must be views of lasting storage.
  for (auto table : {LogFunctions(), StationFunctions(), ReceiveFunctions(), LateFunctions()})
    for (const HostFunctionEntry& entry : table)
      if (std::strstr(entry.declaration, (" " + name + "(").c_str())) return entry;
  // A misspelt name ends the test with an exception instead of calling through a wrong entry.
  throw std::runtime_error("no function " + name);
}

class ScriptFunctionsTest : public test::ScriptsHome {
 protected:
  void SetUp() override {
    Repository::Initialize();
    // Only the creation counters start afresh here. A test that depends on `station_id` or `known`
    // has to set it itself.
    system_info.made = announcements.made = 0;
    ASSERT_EQ(parts_.statistics.Initialize(), 0);
    host_ = std::make_unique<ScriptHost>(parts_.Parts());
    ASSERT_EQ(host_->CreateEngine(), 1);
    host_->SetScheduler(&parts_.scheduler);
  }
  void TearDown() override {
    // The host goes before the repository in which its functions look up components.
    host_.reset();
    Repository::Uninitialize();
  }

  // Runs `text` and answers its exit value in script-text form.
  std::string Run(const std::string& text) {
    // The engine stays acquired until the run is over and its outcome has been copied.
    EngineUse engine = host_->Engine().Acquire();
    const test::Outcome out = RunText(*engine.operator->(), scripts_, text);
    // A script error is reported but does not stop the test; the exit value is still returned and
    // is empty when the script gave none.
    EXPECT_EQ(out.error, "") << text;
    return out.exit_value;
  }

  test::HostParts parts_;
  std::unique_ptr<ScriptHost> host_;
};

TEST_F(ScriptFunctionsTest, LogFunctionsWriteTheirRecords) {
  struct Case {
    const char* script;
    int type, category;
    std::uint32_t event_id;
    int level;
  } cases[] = {
      {"EventLog(\"one\");", EVENTLOG_INFORMATION_TYPE, 0, EVMSG_SCRIPT_EVENTLOG, 0},
      {"EventLogError(\"one\");", EVENTLOG_ERROR_TYPE, 0, EVMSG_SCRIPT_EVENTLOGERROR, 0},
      // These two take the place of the engine's own built-ins.
      {"LogNormal(\"one\");", EVENTLOG_INFORMATION_TYPE, 2, EVMSG_SCRIPT_LOGNORMAL, 20},
      {"LogError(\"one\");", EVENTLOG_ERROR_TYPE, 2, EVMSG_SCRIPT_LOGERROR, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // The logger is shared by all cases, so each one is measured against the count before it.
    const std::size_t before = parts_.logger.Entries().size();
    Run(c.script);
    // Entries() answers a copy, which must stay alive as long as `e` refers into it.
    const auto entries = parts_.logger.Entries();
    ASSERT_EQ(entries.size(), before + 1);
    const test::LogEntry& e = entries.back();
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.category, c.category);
    EXPECT_EQ(e.event_id, c.event_id);
    EXPECT_EQ(e.level, c.level);
    EXPECT_EQ(e.text, "one");
  }
}

TEST_F(ScriptFunctionsTest, WrongArgumentsGiveTheFallbackAndDoNothing) {
  // Both components are registered although they must not be reached: a fallback then comes from
  // the argument check and not from a missing component.
  ASSERT_EQ(Repository::RegisterFactoryDirect(CLSID_SystemInfo, "test", &MakeDouble, true, true), REP_OK);
  ASSERT_EQ(Repository::RegisterFactoryDirect(CLSID_AnnouncementStore, "test", &MakeDouble, true, true), REP_OK);
  // A usable id, so GetRemoteStationID would answer 5 instead of 0 if it ignored its surplus
  // argument.
  system_info.station_id = 5;
  DataValue text("text"), number(7), nothing;
  DataValue array;
  array.SetBasicType(bt_array);
  DataValue map;
  map.SetBasicType(bt_map);
  // The map carries valid keys for both TovraSrvInternalDiagnostics and ProcessControlMessage, so
  // passing it twice can fail only on the number of arguments.
  map.SetAt("AllocStatBlock", DataValue(1));
  map.SetAt("Type", DataValue(3));
  struct Case {
    const char* function;
    std::vector<DataValue*> args;
    const char* fallback;  // script-text form; "<none>" for no value
  } cases[] = {
      {"EventLog", {}, "<none>"},
      {"EventLog", {&number}, "<none>"},
      {"EventLogError", {&text, &text}, "<none>"},
      {"LogNormal", {&map}, "<none>"},
      {"LogError", {nullptr}, "<none>"},
      {"ScheduleScript", {&text, &text, &text}, "0"},
      {"ScheduleScript", {&number, &text, &text, &text}, "0"},
      {"ScheduleScript", {&text, &text, &text, &number}, "0"},
      {"ScheduleScript", {&text, &text, &nothing, &text}, "0"},
      {"GetRemoteStationID", {&number}, "0"},
      {"DeleteFileEntry", {&number}, "<none>"},
      {"DeleteTransmissionEntry", {&text}, "<none>"},
      {"DeleteTransmissionEntries", {&number}, "0"},
      {"DeleteTransmissionEntries", {}, "0"},
      {"QueryTransmissions", {&array}, "{}"},
      {"GetTransmissionInfo", {&text}, "[]"},
      {"GetAnnouncementText", {&number}, "\"\""},
      {"GetAnnouncementText", {}, "\"\""},
      {"TovraSrvInternalDiagnostics", {&array}, "[]"},
      {"TovraSrvInternalDiagnostics", {&map, &map}, "[]"},
      {"ProcessControlMessage", {&array}, "\"\""},
      {"ProcessControlMessage", {&map, &map}, "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " with " + std::to_string(c.args.size()) + " arguments");
    // The entry takes a pointer to modifiable argument slots, which the const case cannot supply,
    // hence the copy.
    std::vector<DataValue*> args = c.args;
    std::unique_ptr<DataValue> result(
        Function(c.function).call(*host_, args.data(), static_cast<int>(args.size())));
    EXPECT_EQ(result ? DataValueToStringExpression(result.get()) : "<none>", c.fallback);
  }
  // The fallbacks alone would not show that nothing happened; these checks rule out a log record,
  // a schedule row, a message and a component creation.
  EXPECT_TRUE(parts_.logger.Entries().empty());
  EXPECT_TRUE(parts_.scheduler.rows.empty());
  EXPECT_TRUE(parts_.dispatcher.messages.empty());
  EXPECT_EQ(system_info.made, 0);
  EXPECT_EQ(announcements.made, 0);
}

TEST_F(ScriptFunctionsTest, ScheduleScriptHandsTheSchedulerARow) {
  const std::int64_t today_1230 = ParseTimeText("12:30");
  // Zero marks "no row" in the table below, so a start time of 0 would turn the first cases into
  // the opposite check.
  ASSERT_NE(today_1230, 0);
  struct Case {
    const char* call;
    const char* answer;
    // The start, not the answer, tells whether a row is expected. The "rrule:" case has both a row
    // and the answer "0": the prefix is added, the recorder keeps the row and then answers -1. An
    // impossible date such as 30 February, or a map without "Day", is refused before the scheduler
    // is called, whereas a missing "Second" counts as 0.
    std::int64_t start;      // 0: no row
    const char* recurrence;  // as the scheduler gets it
  } cases[] = {
      {"ScheduleScript(\"job.tvr\", \"\", \"12:30\")", "1", today_1230, ""},
      {"ScheduleScript(\"job.tvr\", \"\", \"12:30\", \"FREQ=DAILY;INTERVAL=1\")", "1", today_1230,
       "RRULE:FREQ=DAILY;INTERVAL=1"},
      {"ScheduleScript(\"job.tvr\", \"\", \"12:30\", \"RRULE:FREQ=DAILY\")", "1", today_1230, "RRULE:FREQ=DAILY"},
      // Letter case counts: the prefix goes in front, and validation refuses.
      {"ScheduleScript(\"job.tvr\", \"\", \"12:30\", \"rrule:FREQ=DAILY\")", "0", today_1230,
       "RRULE:rrule:FREQ=DAILY"},
      {"ScheduleScript(\"job.tvr\", \"\", 126000000000000000)", "1", 126000000000000000, ""},
      {"ScheduleScript(\"job.tvr\", \"\", {2001, 2, 30, 0, 0, 0})", "0", 0, ""},
      {"ScheduleScript(\"job.tvr\", \"\", [\"Year\" => 2001, \"Month\" => 2, \"Hour\" => 1, \"Minute\" => 2, "
       "\"Second\" => 3])",
       "0", 0, ""},
      {"ScheduleScript(\"job.tvr\", \"\", [\"Year\" => 2001, \"Month\" => 2, \"Day\" => 3, \"Hour\" => 4, "
       "\"Minute\" => 5])",
       "1", PartsToFileTime({2001, 2, 3, 4, 5, 0}, true), ""},
      {"ScheduleScript(\"job.tvr\", \"\", \"not a time\")", "0", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    parts_.scheduler.rows.clear();
    EXPECT_EQ(Run(std::string("exit ") + c.call + ";"), c.answer);
    if (c.start == 0) {
      EXPECT_TRUE(parts_.scheduler.rows.empty());
      continue;
    }
    ASSERT_EQ(parts_.scheduler.rows.size(), 1u);
    const test::RecordingScheduler::Row& row = parts_.scheduler.rows[0];
    EXPECT_EQ(row.path, "job.tvr");
    EXPECT_EQ(row.init, "");
    EXPECT_EQ(row.start, c.start);
    EXPECT_EQ(row.recurrence, c.recurrence);
  }
  parts_.scheduler.rows.clear();
  EXPECT_EQ(Run("exit ScheduleScript(\"job.tvr\", \"$X = 1;\", \"12:30\");"), "1");
  ASSERT_EQ(parts_.scheduler.rows.size(), 1u);
  EXPECT_EQ(parts_.scheduler.rows[0].init, "$X = 1;");
  // Without a scheduler the call answers 0, and the one row left is that of the call before.
  host_->SetScheduler(nullptr);
  EXPECT_EQ(Run("exit ScheduleScript(\"job.tvr\", \"\", \"12:30\");"), "0");
  EXPECT_EQ(parts_.scheduler.rows.size(), 1u);
}

TEST_F(ScriptFunctionsTest, GetRemoteStationIdAsksSystemInfo) {
  EXPECT_EQ(Run("exit GetRemoteStationID();"), "0");  // no SystemInfo registered
  ASSERT_EQ(Repository::RegisterFactoryDirect(CLSID_SystemInfo, "test", &MakeDouble, true, true), REP_OK);
  system_info.station_id = 0;
  EXPECT_EQ(Run("exit GetRemoteStationID();"), "0");
  // Passed through the int of GetValue this is -16; the script must see 4294967280, so the
  // function has to turn it back into an unsigned value.
  system_info.station_id = 0xFFFFFFF0;  // answered as an unsigned number
  EXPECT_EQ(Run("exit GetRemoteStationID();"), "4294967280");
  // The first run had no factory to call, and the two later ones each asked for the component
  // anew, so nothing is cached between calls.
  EXPECT_EQ(system_info.made, 2);
}

TEST_F(ScriptFunctionsTest, GetAnnouncementTextNeedsACompleteId) {
  ASSERT_EQ(Repository::RegisterFactoryDirect(CLSID_AnnouncementStore, "test", &MakeDouble, true, true), REP_OK);
  // In turn: empty, one digit short in the last group, without braces, and with a character after
  // the closing brace.
  for (const char* bad : {"", "{972d0980-c78d-11d2-978d-4e21b7c05d9}", "972d0980-c78d-11d2-978d-4e21b7c05d93",
                          "{972d0980-c78d-11d2-978d-4e21b7c05d93}x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run(std::string("exit GetAnnouncementText(\"") + bad + "\");"), "\"\"");
  }
  // The id is checked before the component is created, so a malformed one costs no lookup.
  EXPECT_EQ(announcements.made, 0);
  announcements.known = true;
  EXPECT_EQ(Run("exit GetAnnouncementText(\"{0A1B2C3D-0000-1111-2222-33334444AAAA}\");"), "\"announced\"");
  // The first three groups become numbers, while the last two are taken as eight bytes in written
  // order: 2222 gives 0x22, 0x22.
  const zqID want = {0x0A1B2C3D, 0, 0x1111, {0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0xAA, 0xAA}};
  EXPECT_EQ(announcements.asked, want);
  EXPECT_EQ(announcements.freed, 1);
  announcements.known = false;
  EXPECT_EQ(Run("exit GetAnnouncementText(\"{0A1B2C3D-0000-1111-2222-33334444AAAA}\");"), "\"\"");
  EXPECT_EQ(announcements.made, 2);
}

TEST_F(ScriptFunctionsTest, ReceiveFunctionsGiveTheirFallbackWithoutTheComponent) {
  // No factory is registered in this test. The two delete functions without a value are followed
  // by "exit 1", which shows that the script carries on after them.
  struct Case {
    const char* call;
    const char* answer;
  } cases[] = {
      {"DeleteFileEntry(\"/recv/a\"); exit 1;", "1"},
      {"DeleteTransmissionEntry(7); exit 1;", "1"},
      {"exit DeleteTransmissionEntries({7, 8});", "0"},
      {"exit QueryTransmissions([\"Status\" => 2]);", "{}"},
      {"exit GetTransmissionInfo(7);", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Run(c.call), c.answer);
  }
}

TEST_F(ScriptFunctionsTest, InternalDiagnosticsAllocatesAStatisticsBlock) {
  EXPECT_EQ(Run("exit TovraSrvInternalDiagnostics([\"Other\" => 1]);"), "[]");
  EXPECT_EQ(Run("exit TovraSrvInternalDiagnostics([\"AllocStatBlock\" => \"any value\"]);"), "[\"AllocStatBlock\"=>0]");
  // The answer 0 alone does not prove an allocation, so the slot is looked up in the statistics
  // memory itself.
  const StatTableEntry* probe = test::StatSlot(parts_.statistics, 123);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->length, 24u);

  // Statistics switched off: the code of the failed allocation.
  test::HostParts off;
  // Two ways of being off: a manager that was never initialized, and no manager at all. Both must
  // answer -1. The function is called directly, so these hosts need no engine.
  for (bool with_manager : {true, false}) {
    ScriptHost host(off.Parts(with_manager));
    DataValue params;
    params.SetBasicType(bt_map);
    params.SetAt("AllocStatBlock", DataValue(1));
    DataValue* args[] = {&params};
    std::unique_ptr<DataValue> result(Function("TovraSrvInternalDiagnostics").call(host, args, 1));
    EXPECT_EQ(DataValueToStringExpression(result.get()), "[\"AllocStatBlock\"=>-1]");
  }
}

TEST_F(ScriptFunctionsTest, ProcessControlMessageReadsItsParametersAndDispatches) {
  const std::string file = scripts_ + "/message.txt";
  test::WriteText(file, "from a file");
  struct Case {
    const char* params;
    // What the dispatcher answers. On -1 its reply text becomes the script's answer, or a general
    // message when the reply is empty; on 0 the reply is dropped and the answer is an empty
    // string.
    int handler_result;
    const char* handler_reply;
    const char* answer;
    // Text is read as a number with C prefixes: "0x3" is 3, " 010" is octal 8, and "3abc" stops at
    // 3. Larger numbers keep their low 32 bits, so 4294967299 becomes 3, while "4294967296"
    // becomes 0 and is refused like a missing type. The names match by exact letter case.
    int type;              // 0: the dispatcher gets nothing
    const char* message;
  } cases[] = {
      {"[\"Type\" => \"TovraConfig\", \"Message\" => \"hello\"]", 0, "", "\"\"", 3, "hello"},
      {"[\"Type\" => \"TovraAnnouncement\", \"Message\" => \"a\"]", 0, "", "\"\"", 1, "a"},
      {"[\"Type\" => \"0x3\", \"Message\" => \"m\"]", 0, "", "\"\"", 3, "m"},
      {"[\"Type\" => \"3abc\", \"Message\" => \"m\"]", 0, "", "\"\"", 3, "m"},
      {"[\"Type\" => \" 010\", \"Message\" => \"m\"]", 0, "", "\"\"", 8, "m"},
      {"[\"Type\" => \"-1\", \"Message\" => \"m\"]", 0, "", "\"\"", -1, "m"},
      {"[\"Type\" => 4294967299, \"Message\" => \"m\"]", 0, "", "\"\"", 3, "m"},
      {"[\"Type\" => \"tovraconfig\", \"Message\" => \"m\"]", 0, "", "\"Missing or invalid \\\"Type\\\" parameter.\"", 0,
       ""},
      {"[\"Type\" => \"4294967296\", \"Message\" => \"m\"]", 0, "",
       "\"Missing or invalid \\\"Type\\\" parameter.\"", 0, ""},
      {"[\"Message\" => \"m\"]", 0, "", "\"Missing or invalid \\\"Type\\\" parameter.\"", 0, ""},
      {"[\"Type\" => {3}, \"Message\" => \"m\"]", 0, "", "\"Missing or invalid \\\"Type\\\" parameter.\"", 0, ""},
      {"[\"Type\" => 3, \"Message\" => 5]", 0, "", "\"Missing or invalid \\\"Message\\\" parameter.\"", 0, ""},
      {"[\"Type\" => 3, \"File\" => 5]", 0, "", "\"Missing or invalid \\\"File\\\" parameter.\"", 0, ""},
      {"[\"Type\" => 3]", 0, "", "\"\"", 3, ""},
      {"[\"Type\" => 3, \"File\" => FILE\"]", 0, "", "\"\"", 3, "from a file"},
      {"[\"Type\" => 3, \"File\" => FILE.missing\"]", 0, "", "\"No such file or directory\"", 0, ""},
      {"[\"Type\" => 2, \"Message\" => \"m\"]", -1, "", "\"Unable to process control message.\"", 2, "m"},
      {"[\"Type\" => 2, \"Message\" => \"m\"]", -1, "handler says no", "\"handler says no\"", 2, "m"},
      {"[\"Type\" => 2, \"Message\" => \"m\"]", 0, "a reply", "\"\"", 2, "m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    parts_.dispatcher.messages.clear();
    parts_.dispatcher.result = c.handler_result;
    parts_.dispatcher.reply_text = c.handler_reply;
    std::string params = c.params;
    // Puts the real path in place of the upper-case FILE and adds the opening quote; the closing
    // one is already in the case. "FILE.missing" thus names a file beside the real one that does
    // not exist. The key "File" is not hit, as the search minds letter case.
    if (const std::size_t at = params.find("FILE"); at != std::string::npos) params.replace(at, 4, "\"" + file);
    EXPECT_EQ(Run("exit ProcessControlMessage(" + params + ");"), c.answer);
    if (c.type == 0) {
      EXPECT_TRUE(parts_.dispatcher.messages.empty());
      continue;
    }
    ASSERT_EQ(parts_.dispatcher.messages.size(), 1u);
    const auto& m = parts_.dispatcher.messages[0];
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.flags, 0);
    EXPECT_EQ(m.text, c.message);
    // The length includes the closing zero: "hello" is sent as 6, and an absent message as 1.
    EXPECT_EQ(m.length, static_cast<int>(std::strlen(c.message)) + 1);
    // The size leaves out the closing zero. The recorder may write 1023 characters and a zero
    // after them, so the host's buffer needs 1024 bytes.
    EXPECT_EQ(m.reply_size, 1023);
  }
}

TEST_F(ScriptFunctionsTest, ProcessControlMessageWithoutADispatcher) {
  test::HostParts parts;
  ScriptHostParts no_dispatcher = parts.Parts();
  no_dispatcher.dispatcher = nullptr;
  ScriptHost host(no_dispatcher);
  DataValue params;
  params.SetBasicType(bt_map);
  // A type without a message is enough to be dispatched, as the cases above show, so the failure
  // here comes from the null dispatcher and not from the parameters.
  params.SetAt("Type", DataValue(3));
  DataValue* args[] = {&params};
  std::unique_ptr<DataValue> result(Function("ProcessControlMessage").call(host, args, 1));
  EXPECT_EQ(DataValueToStringExpression(result.get()), "\"Unable to process control message.\"");
}

}  // namespace
