/*
 * Drives ScriptHost through the life of its one script engine: creation, search paths,
 * initialization scripts, the startup folder and release. The tests put settings under the service
 * key and script files under scripts_, build a host from parts_, then judge it by exit values, the
 * statistics memory, log entries or a trace file that the scripts append to. CreateEngine comes
 * before the calls that need an engine, and several tests make such a call too early on purpose to
 * see it answer 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <chrono>

#include "service/script_host.h"
#include "service/service_key.h"
#include "service/startup_folder.h"
#include "service/tests/script_host_fixture.h"

namespace {

using namespace tovra;
using test::RunText;
using test::WriteText;

class ScriptHostTest : public test::ScriptsHome {
 protected:
  void SetValue(const char* name, const std::string& text) {
    // A failed ASSERT here leaves only this helper; the calling test is marked failed but goes on.
    ASSERT_EQ(ServiceKey().SetString(name, text), ERROR_SUCCESS);
  }

  // The engine's statistics block in the memory, null when no slot has one.
  const ScriptEngineStatBlock* EngineBlock() {
    // The offset counts from the start of the statistics memory. The pointer looks into live
    // memory, so counters read through it after a run show that run.
    const StatTableEntry* slot = test::StatSlot(parts_.statistics, kScriptEngineStatTag);
    return slot ? reinterpret_cast<const ScriptEngineStatBlock*>(parts_.statistics.Memory() + slot->offset) : nullptr;
  }

  // Hosts are locals of the tests, so they are destroyed before the parts they were built from.
  test::HostParts parts_;
};

TEST_F(ScriptHostTest, CreateEngineMakesOneEngineWithTheStatisticsBlock) {
  ASSERT_EQ(parts_.statistics.Initialize(), 0);
  ScriptHost host(parts_.Parts());
  EXPECT_FALSE(host.Engine().Exists());
  ASSERT_EQ(host.CreateEngine(), 1);
  // Held until the test ends, so the address compared below cannot belong to a second engine
  // placed where a freed one was.
  EngineUse first = host.Engine().Acquire();
  ASSERT_TRUE(first);
  EXPECT_EQ(host.CreateEngine(), 1);
  EXPECT_EQ(host.Engine().Acquire().operator->(), first.operator->());  // still the one engine

  const ScriptEngineStatBlock* block = EngineBlock();
  ASSERT_NE(block, nullptr);
  // Exit values are compared as expression text: the integer 1 reads as 1, while a string keeps
  // its quotes.
  EXPECT_EQ(RunText(*first.operator->(), scripts_, "exit 1;").exit_value, "1");
  EXPECT_EQ(block->completed, 1u);
  EXPECT_EQ(block->blocking, 0u);
}

TEST_F(ScriptHostTest, WithStatisticsOffTheEngineGetsNoBlockAndRuns) {
  // parts_.statistics is not initialised in this test, so true passes a manager that is not set up
  // and false passes none. The script has to give 5 both ways.
  for (bool with_statistics : {true, false}) {
    SCOPED_TRACE(with_statistics ? "statistics manager not initialised" : "no statistics manager");
    ScriptHost host(parts_.Parts(with_statistics));
    ASSERT_EQ(host.CreateEngine(), 1);
    EngineUse engine = host.Engine().Acquire();
    EXPECT_EQ(RunText(*engine.operator->(), scripts_, "exit 2 + 3;").exit_value, "5");
  }
}

TEST_F(ScriptHostTest, SearchPathsComeFromTheServiceKey) {
  SetValue("ScriptPaths", scripts_ + "/a," + scripts_ + "/b");
  SetValue("LibraryPaths", scripts_ + "/libs");
  // Only /b is created. The first folder of the list, /a, does not exist, so finding found.tvr
  // also shows that a missing folder does not end the search.
  std::filesystem::create_directories(scripts_ + "/b");
  WriteText(scripts_ + "/b/found.tvr", "exit \"found\";");
  ScriptHost host(parts_.Parts());
  ASSERT_EQ(host.CreateEngine(), 1);
  EngineUse engine = host.Engine().Acquire();
  EXPECT_EQ(RunText(*engine.operator->(), scripts_,
                    "map m = InternalDiagnostics([\"EngineParameters\" => 1]);"
                    "exit m[\"ScriptPath\"] + \"|\" + m[\"LibraryPath\"];")
                .exit_value,
            "\"" + scripts_ + "/a," + scripts_ + "/b|" + scripts_ + "/libs\"");
  // The caller owns the value that comes back and deletes it.
  DataValue* exit_value = nullptr;
  EXPECT_EQ(engine->RunScriptBlockingEx("found.tvr", nullptr, &exit_value, nullptr), 1);
  ASSERT_NE(exit_value, nullptr);
  EXPECT_EQ(DataValueToStringExpression(exit_value), "\"found\"");
  delete exit_value;
  EXPECT_EQ(host.SetSearchPaths(), 1);
}

TEST_F(ScriptHostTest, InitializationScriptsRunInOrderOnTheCallingThread) {
  // Each script appends to a file, so the order shows.
  const std::string trace = scripts_ + "/trace.txt";
  WriteText(scripts_ + "/pre.tvr", "AppendTextToFile(\"pre;\", \"" + trace + "\");");
  WriteText(scripts_ + "/init.tvr", "AppendTextToFile(\"init;\", \"" + trace + "\");");
  ScriptHost host(parts_.Parts());
  EXPECT_EQ(host.RunInitializationScripts(), 0);  // no engine yet
  ASSERT_EQ(host.CreateEngine(), 1);
  EXPECT_EQ(host.RunInitializationScripts(), 1);  // none configured
  // The settings are written in the reverse of the run order, so "pre;init;" shows that the order
  // comes from the host.
  SetValue("InitializationScript", scripts_ + "/init.tvr");
  SetValue("PreinitializationScript", scripts_ + "/pre.tvr");
  EXPECT_EQ(host.RunInitializationScripts(), 1);
  EXPECT_EQ(test::ReadText(trace), "pre;init;");

  // A failing script is reported through the engine's log callback, and
  // start-up goes on with the next.
  WriteText(scripts_ + "/pre.tvr", "x = ;");
  // pre.tvr no longer parses and appends nothing, while init.tvr appends once more. One failed
  // script is enough to make the answer 0.
  EXPECT_EQ(host.RunInitializationScripts(), 0);
  EXPECT_EQ(test::ReadText(trace), "pre;init;init;");
  // A named copy, because the reference to the last entry below needs the list to stay alive.
  const auto entries = parts_.logger.Entries();
  ASSERT_FALSE(entries.empty());
  const test::LogEntry& last = entries.back();
  EXPECT_EQ(last.type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(last.category, 0);
  EXPECT_EQ(last.event_id, EVMSG_SCRIPT_ENGINE_ERROR);
  EXPECT_EQ(last.level, 20);
  EXPECT_NE(last.text.find("pre.tvr"), std::string::npos) << last.text;
}

TEST_F(ScriptHostTest, StartupFolderQueuesOnlyItsTvrFiles) {
  const std::string folder = scripts_ + "/startup";
  const std::string trace = scripts_ + "/trace.txt";
  // A folder whose name ends in .tvr: neither it nor the script inside may be listed.
  std::filesystem::create_directories(folder + "/c.tvr");
  // A.TVR must be taken despite its upper case, and b.tvr.bak left out because .tvr is not its
  // last extension.
  for (const char* name : {"A.TVR", "b.tvr.bak"})
    WriteText(folder + "/" + name, std::string("AppendTextToFile(\"") + name + ";\", \"" + trace + "\");");
  WriteText(folder + "/c.tvr/inside.tvr", "AppendTextToFile(\"inside;\", \"" + trace + "\");");
  std::vector<std::string> listed;
  ASSERT_TRUE(ListStartupScripts(folder, listed));
  EXPECT_EQ(listed, std::vector<std::string>{folder + "/A.TVR"});
  // The same vector is passed again and still ends with one entry, so the list is replaced, not
  // added to. The trailing slash must not show up doubled in the path.
  ASSERT_TRUE(ListStartupScripts(folder + "/", listed));
  EXPECT_EQ(listed, std::vector<std::string>{folder + "/A.TVR"});

  ScriptHost host(parts_.Parts());
  // With neither folder nor engine the answer is 1; once a folder is set, the missing engine makes
  // it 0.
  EXPECT_EQ(host.RunStartupFolder(), 1);  // no folder configured: nothing to do
  SetValue("ScriptStartupFolder", folder);
  EXPECT_EQ(host.RunStartupFolder(), 0);  // no engine
  ASSERT_EQ(host.CreateEngine(), 1);
  EXPECT_EQ(host.RunStartupFolder(), 1);
  // The run is asynchronous.
  for (int i = 0; i < 10000 && test::ReadText(trace).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait above ends at the first text, or after 10000 turns. The whole trace is compared only
  // after the engine is released.
  host.ReleaseEngine();
  EXPECT_EQ(test::ReadText(trace), "A.TVR;");
  SetValue("ScriptStartupFolder", scripts_ + "/missing");
  ScriptHost second(parts_.Parts());
  // This host has an engine, so the 0 below can only come from the missing folder.
  ASSERT_EQ(second.CreateEngine(), 1);
  EXPECT_EQ(second.RunStartupFolder(), 0);
}

TEST_F(ScriptHostTest, ReleaseEngineFreesTheBlockAndLeavesNoEngine) {
  ASSERT_EQ(parts_.statistics.Initialize(), 0);
  ScriptHost host(parts_.Parts());
  ASSERT_EQ(host.CreateEngine(), 1);
  // Checked first, so that the null after the release means the block went away and not that it
  // was never there.
  ASSERT_NE(EngineBlock(), nullptr);
  EXPECT_EQ(host.ReleaseEngine(), 1);
  EXPECT_EQ(EngineBlock(), nullptr);
  EXPECT_FALSE(host.Engine().Acquire());
  EXPECT_EQ(host.ReleaseEngine(), 1);  // again: nothing left to do
  EXPECT_EQ(host.RunInitializationScripts(), 0);
  EXPECT_EQ(host.SetSearchPaths(), 0);
}

}  // namespace
