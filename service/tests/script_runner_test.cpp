/*
 * Checks that ScriptRunner passes script calls from its two interfaces to the engine of a
 * ScriptHost. Calls go in by method name and by raw table slot, without an engine, with one, and
 * while the engine is being released. Results come back as return codes, as values and error texts
 * that the caller frees, or as files that asynchronous scripts leave in scripts_. The host starts
 * without an engine, so a test that wants scripts to run calls CreateEngine first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "component/script_runner.h"
#include "script/engine/engine_interfaces.h"
#include "service/script_runner.h"
#include "service/tests/script_host_fixture.h"

namespace {

using namespace tovra;
using test::WriteText;

// Modules built apart call through the interface tables by position.
template <class Fn, class Interface>
Fn SlotOf(Interface* object, int slot) {
  // The object begins with the pointer to its function table, so reading it as a pointer to Fn
  // pointers gives the table. The function type has no hidden object argument, which is why
  // callers pass the object again as the first one.
  return (*reinterpret_cast<Fn**>(object))[slot];
}

class ScriptRunnerTest : public test::ScriptsHome {
 protected:
  // Returns the full path, so the runs do not depend on the search paths.
  std::string Script(const std::string& name, const std::string& text) {
    WriteText(scripts_ + "/" + name, text);
    return scripts_ + "/" + name;
  }

  test::HostParts parts_;
  // Declaration order matters: the host is built from parts_ and the runner from the host, and
  // they are destroyed the other way round.
  ScriptHost host_{parts_.Parts()};
  ScriptRunner runner_{host_};
};

TEST_F(ScriptRunnerTest, AnswersItsTwoInterfacesWithoutCounting) {
  IScriptRunner* first = &runner_;
  IScriptRunner2* second = &runner_;
  // ISupport has to give the pointer of the first interface even when asked through the second, so
  // that both lead to one identity.
  struct Case {
    const char* name;
    zqID iid;
    int result;
    void* out;
  } cases[] = {
      {"ISupport", ISupport::IID, REP_OK, first},
      {"IScriptRunner", IScriptRunner::IID, REP_OK, first},
      {"IScriptRunner2", IScriptRunner2::IID, REP_OK, second},
      {"another interface", zqID{0x12345678, 1, 2, {3}}, REP_E_NOINTERFACE, nullptr},
  };
  for (ISupport* through : {static_cast<ISupport*>(first), static_cast<ISupport*>(second)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Starts as a pointer that is not null, so the null expected for an unknown interface must
      // have been written by the call.
      void* out = &out;
      EXPECT_EQ(through->QueryInterface(c.iid, &out), c.result);
      EXPECT_EQ(out, c.out);
    }
    EXPECT_EQ(through->QueryInterface(IScriptRunner::IID, nullptr), REP_E_POINTER);
    // The answers are fixed at 1 and 0. Release reaching 0 must not destroy the runner, which is a
    // member of the fixture and is used again in the next turn.
    EXPECT_EQ(through->AddRef(), 1);
    EXPECT_EQ(through->Release(), 0);
  }
  // A null out pointer gives the pointer error for a class identifier too, not the missing
  // interface error.
  EXPECT_EQ(runner_.QueryInterface(CLSID_ScriptRunner, nullptr), REP_E_POINTER);
}

TEST_F(ScriptRunnerTest, EveryOperationAnswersZeroWithoutAnEngine) {
  // If any call below ran this script, it would leave the file that the last check looks for.
  const std::string path = Script("never.tvr", "AppendTextToFile(\"ran\", \"" + scripts_ + "/ran\");");
  IScriptRunner* first = &runner_;
  IScriptRunner2* second = &runner_;
  // Both pointers start as junk that is never followed, so the nulls below show that the call
  // clears its outputs even when it answers 0.
  DataValue* value = reinterpret_cast<DataValue*>(&value);
  char* error = reinterpret_cast<char*>(&error);
  EXPECT_EQ(first->RunScriptWithVariables(path.c_str(), nullptr), 0);
  EXPECT_EQ(first->RunScript(path.c_str(), ""), 0);
  EXPECT_EQ(first->RunScriptBlocking(path.c_str(), ""), 0);
  EXPECT_EQ(second->RunScriptWithVariables(path.c_str(), "", nullptr), 0);
  EXPECT_EQ(second->RunScript(path.c_str(), ""), 0);
  EXPECT_EQ(second->RunScriptBlocking(path.c_str(), ""), 0);
  EXPECT_EQ(second->RunScriptBlockingEx(path.c_str(), "", &value, &error), 0);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_FALSE(std::filesystem::exists(scripts_ + "/ran"));
}

TEST_F(ScriptRunnerTest, SlotsForwardToTheEngine) {
  ASSERT_EQ(host_.CreateEngine(), 1);
  IScriptRunner* first = &runner_;
  IScriptRunner2* second = &runner_;
  const std::string echo = Script("echo.tvr", "exit Greeting + \"/\" + Init;");
  const std::string broken = Script("broken.tvr", "x = ;");

  // Gives Greeting the text hello. A run that gets only this leaves the file ran-hello; with Init
  // = "3" as well it leaves ran-hello3.
  ScriptVariable greeting{"Greeting", DataType(), DataValue("hello"), nullptr};
  greeting.type.SetType(bt_string);
  // Each asynchronous run leaves a file named by what it was given. Slot 3
  // of the first table gives no initialization text, so no Init.
  const std::string async = Script("async.tvr",
                                   "string i = \"\"; if (IsVariable(\"Init\")) i = Init; AppendTextToFile(\"x\", \"" +
                                       scripts_ + "/ran-\" + Greeting + i);");

  using WithVariables1 = int (*)(IScriptRunner*, const char*, ScriptVariable*);
  using Run1 = int (*)(IScriptRunner*, const char*, const char*);
  using WithVariables2 = int (*)(IScriptRunner2*, const char*, const char*, ScriptVariable*);
  using Run2 = int (*)(IScriptRunner2*, const char*, const char*);
  using BlockingEx = int (*)(IScriptRunner2*, const char*, const char*, DataValue**, char**);
  // The tables part ways at slot 5: the first takes three arguments there, the second five, and
  // the second has its three-argument call in slot 6.
  EXPECT_EQ(SlotOf<WithVariables1>(first, 3)(first, async.c_str(), &greeting), 1);
  EXPECT_EQ(SlotOf<Run1>(first, 4)(first, async.c_str(), "Greeting = \"a\"; Init = \"1\";"), 1);
  EXPECT_EQ(SlotOf<Run1>(first, 5)(first, echo.c_str(), "Greeting = \"b\"; Init = \"2\";"), 1);
  EXPECT_EQ(SlotOf<Run1>(first, 5)(first, broken.c_str(), ""), 0);
  EXPECT_EQ(SlotOf<WithVariables2>(second, 3)(second, async.c_str(), "Init = \"3\";", &greeting), 1);
  EXPECT_EQ(SlotOf<Run2>(second, 4)(second, async.c_str(), "Greeting = \"c\"; Init = \"4\";"), 1);
  EXPECT_EQ(SlotOf<Run2>(second, 6)(second, broken.c_str(), ""), 0);

  DataValue* value = nullptr;
  char* error = nullptr;
  EXPECT_EQ(SlotOf<BlockingEx>(second, 5)(second, echo.c_str(), "Greeting = \"d\"; Init = \"5\";", &value, &error), 1);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(DataValueToStringExpression(value), "\"d/5\"");
  EXPECT_EQ(error, nullptr);
  delete value;
  // Reset after the delete, so the null check after the failing call does not look at the old
  // pointer.
  value = nullptr;
  EXPECT_EQ(SlotOf<BlockingEx>(second, 5)(second, broken.c_str(), "", &value, &error), 0);
  EXPECT_EQ(value, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("broken.tvr"), std::string::npos) << error;
  // The error text is released with free, the value above with delete.
  std::free(error);

  // The asynchronous runs end on their own threads.
  const std::vector<std::string> runs = {"hello", "a1", "hello3", "c4"};
  // Collects what follows "ran-" in the file names, so ran-c4 gives c4. The four runs have
  // different names; two equal ones would share a file and count once.
  const auto ran = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(scripts_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("ran-", 0) == 0) found.push_back(name.substr(4));
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  for (int i = 0; i < 10000 && ran().size() < runs.size(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Neither the order in which the threads end nor that of the folder listing is fixed, so both
  // sides are compared sorted.
  std::vector<std::string> want = runs;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ran(), want);
}

// Blocking calls that race the release of the engine: each reaches a working
// engine or answers 0, the release waits for the calls inside, and nothing
// touches the engine once it is gone. Meant for the thread sanitizer too.
TEST_F(ScriptRunnerTest, BlockingCallsRacingReleaseEngineEndCleanly) {
  ASSERT_EQ(parts_.statistics.Initialize(), 0);
  ASSERT_EQ(host_.CreateEngine(), 1);
  const std::string started = scripts_ + "/started";
  // This script never ends by itself. Its callers come back only because releasing the engine
  // stops it, and the joins below rely on that.
  const std::string spin =
      Script("spin.tvr", "AppendTextToFile(\"x\", \"" + started + "\"); int i = 0; while (1) i++;");
  const std::string quick = Script("quick.tvr", "exit 1;");
  std::atomic<bool> released{false};
  std::atomic<int> late_successes{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop changes it. Threads 0 and 2 spin, 1 and 3
    // run the quick script; 0 and 1 use the Ex call, 2 and 3 the plain one.
    callers.emplace_back([&, t] {
      IScriptRunner2* runner = &runner_;
      for (;;) {
        // Read before the call, so only a call that began after the release had returned counts as
        // late. Read afterwards, it would also blame a call that succeeded just before the
        // release.
        const bool after = released.load();
        const char* path = t % 2 == 0 ? spin.c_str() : quick.c_str();
        DataValue* value = nullptr;
        char* error = nullptr;
        const int r = t < 2 ? runner->RunScriptBlockingEx(path, "", &value, &error)
                            : runner->RunScriptBlocking(path, "");
        // Both may be null here, which delete and free accept.
        delete value;
        std::free(error);
        if (after) {
          if (r != 0) late_successes.fetch_add(1);
          return;
        }
      }
    });
  }
  while (!std::filesystem::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The file seen above shows that a spinning script has started, so the release meets a call that
  // is still inside.
  EXPECT_EQ(host_.ReleaseEngine(), 1);
  // Each caller makes one more call once it has seen this flag, then returns.
  released.store(true);
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(late_successes.load(), 0);
  EXPECT_FALSE(host_.Engine().Acquire());
}

}  // namespace
