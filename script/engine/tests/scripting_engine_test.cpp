/*
 * Runs real scripts through the engine's public interfaces and checks answers, exit values, error
 * texts, logs and counters. Typically a test builds an EngineHost, writes a script file, starts it
 * blocking or on a thread of its own, and steers it with Gate and Report instead of timing. Where
 * a run must be shown not to proceed, a short sleep is followed by a check that nothing new was
 * reported. Log and reports are process-wide, so the tests rely on each new host clearing them.
 * After Shutdown the engine takes no more runs.
 */
#include "script/engine/scripting_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "script/engine/tests/engine_test_host.h"
#include "values/value_text.h"

namespace tovra::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Not;

TEST(EngineExportsTest, InterfaceIdsAndOutPointer) {
  EXPECT_EQ(IID_IScriptingEngineEx, 4660);
  EXPECT_EQ(IID_IScriptingEngine, ('o' << 24) | ('r' << 16) | ('i' << 8) | 'g');

  // Pointing the variable at itself gives a non-null marker, so a failed call that stored
  // anything, even null, would show.
  void* out = &out;
  EXPECT_EQ(CreateTovraScriptEngine(1, &out), -1);
  EXPECT_EQ(out, &out);
  EXPECT_EQ(CreateTovraScriptEngine(IID_IScriptingEngineEx, nullptr), -1);

  ASSERT_EQ(CreateTovraScriptEngine(IID_IScriptingEngineEx, &out), 0);
  auto* ex = static_cast<IScriptingEngineEx*>(out);
  EXPECT_EQ(ex->Initialize(), 1);
  void* primary = nullptr;
  ASSERT_EQ(ex->QueryInterface(IID_IScriptingEngine, &primary), 0);
  void* again = nullptr;
  ASSERT_EQ(ex->QueryInterface(IID_IScriptingEngineEx, &again), 0);
  EXPECT_EQ(again, out);
  void* untouched = &untouched;
  EXPECT_EQ(ex->QueryInterface(7, &untouched), -1);
  EXPECT_EQ(untouched, &untouched);
  EXPECT_EQ(ex->QueryInterface(IID_IScriptingEngine, nullptr), -1);

  // Both interfaces reach the same engine.
  auto* engine = static_cast<IScriptingEngine*>(primary);
  EXPECT_EQ(engine->SetVariable("Shared", "yes"), 1);
  DataValue* exit_value = nullptr;
  EXPECT_EQ(ex->RunScriptBlockingEx("", "exit Shared;", &exit_value, nullptr), 1);
  ASSERT_NE(exit_value, nullptr);
  EXPECT_EQ(DataValueToStringExpression(exit_value), "\"yes\"");
  delete exit_value;
  ex->Shutdown();
  // The engine is released once, though three interface pointers to it were handed out.
  ReleaseScriptingEngine(engine);

  IScriptingEngine* plain = InstantiateScriptingEngine();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Initialize(), 1);
  EXPECT_EQ(plain->RunScriptBlocking("", "exit 1;", 0), 1);
  plain->Shutdown();
  ReleaseScriptingEngine(plain);
  ReleaseScriptingEngine(nullptr);
}

DataType Type(basic_type t) {
  DataType type;
  type.SetType(t);
  return type;
}

// An engine that writes its counters into `block`.
struct CountedEngineTest : ::testing::Test {
  // Hooked up in the constructor body, when block has already been zeroed; the member initialiser
  // would otherwise wipe what the engine had written. host has to be declared before engine, which
  // is bound by calling it.
  CountedEngineTest() { engine.SetStatisticsBlock(&block); }
  EngineHost host;
  ScriptingEngine& engine = host.Engine();
  ScriptEngineStatBlock block{};
};

struct IntParameter {
  const char* name;
  int value;
  int answer;
};

TEST(EngineParametersTest, IntParametersByName) {
  EngineHost host;
  ScriptingEngine& engine = host.Engine();
  // All rows go to one engine in this order, so refused rows must leave earlier settings alone:
  // after 7 is accepted, 9 under the lower-case name is refused and the cap is still 7 at the end.
  // ScriptPath takes text and refuses a number.
  const IntParameter cases[] = {
      {"MaxRunningScripts", 0, 0},        {"MaxRunningScripts", -5, 0},   {"MaxRunningScripts", 7, 1},
      {"maxrunningscripts", 9, 0},        {"DefaultStackSize", -1, 0},    {"DefaultStackSize", 0, 1},
      {"DefaultStackSize", 262144, 1},    {"ShutdownTimeout", -1, 1},     {"ShutdownGracePeriod", 0, 1},
      {"__ZQScriptStatAddress", 4096, 0}, {"__ZQScriptStatAddress", 0, 0}, {"ScriptPath", 1, 0},
      {"NoSuchParameter", 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(engine.SetEngineParameter(c.name, c.value), c.answer) << c.name << " " << c.value;
  EXPECT_EQ(engine.MaxRunningScripts(), 7);
  EXPECT_EQ(engine.SetEngineParameter(nullptr, 1), 0);
}

TEST(EngineParametersTest, TextParametersByName) {
  EngineHost host;
  ScriptingEngine& engine = host.Engine();
  EXPECT_EQ(engine.SetEngineParameter("MaxRunningScripts", "5"), 0);
  EXPECT_EQ(engine.MaxRunningScripts(), 500);
  EXPECT_EQ(engine.SetEngineParameter("libraryPath", "x"), 0);
  EXPECT_EQ(engine.SetEngineParameter("LibraryPath", "/a,/b"), 1);
  EXPECT_EQ(engine.LibraryPath(), "/a,/b");
  EXPECT_EQ(engine.SetEngineParameter("LibraryPath", static_cast<const char*>(nullptr)), 1);
  EXPECT_EQ(engine.LibraryPath(), "");

  // Script files are found along the script path.
  host.Write("found.tvr", "exit 42;");
  DataValue* exit_value = nullptr;
  // The blanks before the name and the newline after it are ignored, and the bare name is looked
  // up in the host's folder, which Engine() set as ScriptPath.
  EXPECT_EQ(engine.RunScriptBlockingEx("  found.tvr\n", nullptr, &exit_value, nullptr), 1);
  ASSERT_NE(exit_value, nullptr);
  EXPECT_EQ(DataValueToStringExpression(exit_value), "42");
  delete exit_value;
  EXPECT_EQ(engine.SetEngineParameter("ScriptPath", "/nonexistent"), 1);
  EXPECT_EQ(engine.RunScriptBlockingEx("found.tvr", nullptr, nullptr, nullptr), 0);
}

struct BlockingCase {
  const char* script;      // the file's text
  int answer;
  const char* exit_value;  // script-text form; null when nothing is handed back
  const char* error;       // what the error text starts with; null for none
};

class BlockingRunTest : public ::testing::TestWithParam<BlockingCase> {};

TEST_P(BlockingRunTest, HandsBackExitValueAndErrorText) {
  EngineHost host;
  ScriptingEngine& engine = host.Engine();
  ScriptEngineStatBlock block{};
  engine.SetStatisticsBlock(&block);
  const std::string file = host.Write("run.tvr", GetParam().script);
  DataValue* exit_value = nullptr;
  char* error = nullptr;
  // The second argument is script text that runs ahead of the file in the same scope: with Given
  // set to 5, the file's exit Given + 1 hands back 6.
  EXPECT_EQ(engine.RunScriptBlockingEx(file.c_str(), "int Given = 5;", &exit_value, &error), GetParam().answer)
      << (error ? error : "");
  if (GetParam().exit_value) {
    ASSERT_NE(exit_value, nullptr);
    EXPECT_EQ(DataValueToStringExpression(exit_value), GetParam().exit_value);
  } else {
    EXPECT_EQ(exit_value, nullptr);
  }
  if (GetParam().error) {
    ASSERT_NE(error, nullptr);
    // A search with rfind limited to position 0 matches a prefix only, so the details after it may
    // vary.
    EXPECT_EQ(std::string(error).rfind(GetParam().error, 0), 0u) << error;
    EXPECT_THAT(LogRecord::Texts(), Contains(std::string(error)));
  } else {
    EXPECT_EQ(error, nullptr);
  }
  // The exit value is an object to delete, while the error text is a C string to free; both calls
  // accept null.
  delete exit_value;
  std::free(error);
  EXPECT_EQ(block.completed, 1u);
  EXPECT_EQ(block.blocking, 0u);
}

// A script that ends without exit still succeeds but hands back no value, as in the case of int x
// = Given.
INSTANTIATE_TEST_SUITE_P(
    Runs, BlockingRunTest,
    ::testing::Values(BlockingCase{"exit [\"code\" => 1];", 1, "[\"code\"=>1]", nullptr},
                      BlockingCase{"exit Given + 1;", 1, "6", nullptr},
                      BlockingCase{"exit \"done\";", 1, "\"done\"", nullptr},
                      BlockingCase{"int x = Given;", 1, nullptr, nullptr},
                      BlockingCase{"break;", 0, nullptr, "Runtime Error: break command outside of loop."},
                      BlockingCase{"x = NoSuchFunction();", 0, nullptr, "Runtime Error: "},
                      BlockingCase{"x = ;", 0, nullptr, ""}));

TEST(EngineRunTest, VariablesHandedInArePrivateToTheRun) {
  EngineHost host;
  ScriptingEngine& engine = host.Engine();
  ASSERT_EQ(engine.SetVariable("Global", "g"), 1);
  EXPECT_EQ(engine.SetVariable("not a name", "x"), 0);
  // Built from last to first, because each entry needs the address of the next. The entry with the
  // bad name does not keep the run from starting.
  ScriptVariable third{"bad name", Type(bt_int), DataValue(3)};
  ScriptVariable second{"Count", Type(bt_int), DataValue(2), &third};
  ScriptVariable first{"Name", Type(bt_string), DataValue("file.dat"), &second};
  const std::string file = host.Write("vars.tvr", "Report(Name); Report(Count); Report(Global); Count = Count + 1; Report(Count);");
  ASSERT_EQ(engine.RunScriptWithVariables(file.c_str(), "Report(Name + \"!\");", &first), 1);
  // The run may not have begun yet, so the expected "file.dat" shows that the engine took its own
  // copy during the call.
  first.value = DataValue("changed after the call");
  ASSERT_TRUE(host.WaitReports(5)) << ::testing::PrintToString(LogRecord::Texts());
  // The handed-in text runs before the file, hence "file.dat!" comes first; Count goes from 2 to 3
  // inside the run.
  EXPECT_EQ(host.Reports(), (std::vector<std::string>{"\"file.dat!\"", "\"file.dat\"", "2", "\"g\"", "3"}));
  // The run's variables never reach the root scope.
  DataValue leaked;
  EXPECT_FALSE(engine.RootScope().GetVariable("Count", leaked));
  EXPECT_FALSE(engine.RootScope().GetVariable("bad name", leaked));
}

TEST(EngineRunTest, AsynchronousSubshellRunsOnItsOwnThreadWithASnapshot) {
  EngineHost host;
  ScriptingEngine& engine = host.Engine();
  DataValue* exit_value = nullptr;
  // The subshell waits at its gate until the parent has set v to 2 and exited; reporting 1
  // afterwards proves it works on a copy made when it was started.
  ASSERT_EQ(engine.RunScriptBlockingEx("", "v = 1; subshellasync { Gate(\"in\"); Report(v); } v = 2; exit v;", &exit_value, nullptr), 1);
  ASSERT_NE(exit_value, nullptr);
  EXPECT_EQ(DataValueToStringExpression(exit_value), "2");
  delete exit_value;
  ASSERT_TRUE(host.WaitReached(1));  // the blocking run returned while the subshell waits
  host.Open("in");
  ASSERT_TRUE(host.WaitReports(1));
  EXPECT_EQ(host.Reports(), std::vector<std::string>{"1"});
}

TEST_F(CountedEngineTest, CapAndArrivalOrderWithRealRuns) {
  ASSERT_EQ(engine.SetEngineParameter("MaxRunningScripts", 2), 1);
  for (const char* name : {"a", "b", "c", "d", "e"})
    ASSERT_EQ(engine.RunScript(host.Write(std::string(name) + ".tvr", std::string("Gate(\"") + name + "\");").c_str(), ""), 1);
  ASSERT_TRUE(host.WaitReached(2));
  EXPECT_EQ(engine.RunningCount(), 2u);
  EXPECT_EQ(engine.QueuedCount(), 3u);
  EXPECT_EQ(block.queued, 3u);
  // Each end lets the next waiting run start.
  for (size_t i = 0; i < 3; ++i) {
    // Takes the name from Reached() because a and b may arrive in either order. With i = 0 two
    // runs have arrived, and opening the first one's gate lets c in as the third.
    host.Open(host.Reached()[i]);
    ASSERT_TRUE(host.WaitReached(3 + i));
  }
  for (const char* name : {"a", "b", "c", "d", "e"}) host.Open(name);
  // Passing a gate is not yet the end of a run, so the test polls the completed count before it
  // reads the block.
  for (int i = 0; i < 20000 && engine.CompletedCount() < 5; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(engine.CompletedCount(), 5u);
  const auto reached = host.Reached();
  ASSERT_EQ(reached.size(), 5u);
  // The first two start together; the rest follow in arrival order.
  EXPECT_EQ(std::vector<std::string>(reached.begin() + 2, reached.end()), (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_EQ(block.completed, 5u);
  EXPECT_EQ(block.running, 0u);
  EXPECT_EQ(block.queued, 0u);
}

// A value nested a million deep, built as a careless script builds it,
// compared, written to a file, copied and freed: on the caller's thread in a
// blocking run, and in an asynchronous run whose thread has a 256 KB stack.
// Each run ends normally (or would end with "Stack Overflow"); the process lives.
TEST(EngineRunTest, ValuesNestedAMillionDeepEndTheRunNormally) {
  EngineHost host;
  ScriptingEngine& engine = host.Engine();
  ASSERT_EQ(engine.SetEngineParameter("DefaultStackSize", 262144), 1);
  const std::string text = host.Write("text.txt", "");
  // Each pass wraps the array in another one, giving 1,000,001 arrays in all. As text each is a
  // pair of brackets, which makes 2,000,002 characters. The report is 10 because d still equals a
  // while c, with its extra element, does not; 11 would mean a comparison missed the difference.
  const std::string file = host.Write("deep.tvr",
                                      "array a;\n"
                                      "for (i = 0; i < 1000000; i++) { array b; b[0] = a; a = b; }\n"
                                      "d = a;\n"
                                      "c = a;\n"
                                      "c[1] = 1;\n"
                                      "AppendTextToFile(ValueToStringExpression(a), \"" + text + "\");\n"
                                      "Report((a == d) * 10 + (a == c));\n");
  DataValue* exit_value = nullptr;
  char* error = nullptr;
  EXPECT_EQ(engine.RunScriptBlockingEx(file.c_str(), "", &exit_value, &error), 1) << (error ? error : "");
  delete exit_value;
  std::free(error);
  ASSERT_EQ(host.Reports(), std::vector<std::string>{"10"});
  EXPECT_EQ(std::filesystem::file_size(text), 2000002u);  // the empty array in a million others

  // The script appends, so without emptying the file the second run would leave 4,000,004 bytes.
  std::filesystem::resize_file(text, 0);
  ASSERT_EQ(engine.RunScript(file.c_str(), ""), 1);
  for (int i = 0; i < 600000 && engine.CompletedCount() < 2; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(engine.CompletedCount(), 2u);
  EXPECT_EQ(host.Reports(), (std::vector<std::string>{"10", "10"})) << ::testing::PrintToString(LogRecord::Texts());
  EXPECT_EQ(std::filesystem::file_size(text), 2000002u);  // the empty array in a million others
}

TEST(EngineQueueTest, EveryEndingContextReleasesItsQueues) {
  EngineHost host;
  ScriptingEngine& engine = host.Engine();
  // A script function takes the queue and returns; a second run must then get it
  // while the first still runs.
  ASSERT_EQ(engine.RunScript(host.Write("fn.tvr", "function int Take() { return Hold(\"q\"); } Take(); Gate(\"fn\");").c_str(), ""), 1);
  ASSERT_TRUE(host.WaitReached(1));
  ASSERT_EQ(engine.RunScript(host.Write("next.tvr", "Hold(\"q\"); Report(\"next\"); Gate(\"next\");").c_str(), ""), 1);
  ASSERT_TRUE(host.WaitReports(1));
  // A run ending while it holds the queue passes it to the first waiter.
  ASSERT_EQ(engine.RunScript(host.Write("waiter.tvr", "Report(Hold(\"q\"));").c_str(), ""), 1);
  // Gives the waiter time to reach Hold; had it wrongly got the queue, a second report would show
  // up.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(host.Reports().size(), 1u);
  // next.tvr never drops the queue, so the waiter's Hold can succeed only by that run's end.
  host.Open("next");
  ASSERT_TRUE(host.WaitReports(2));
  EXPECT_EQ(host.Reports()[1], "1");
}

TEST(EngineQueueTest, QueueWithMaxThreeAdmitsThreeOfFour) {
  EngineHost host;
  ScriptingEngine& engine = host.Engine();
  const std::string file = host.Write("multi.tvr", "Hold(\"m\", 3); Report(\"in\"); Gate(\"multi\"); Drop(\"m\");");
  for (int i = 0; i < 4; ++i) ASSERT_EQ(engine.RunScript(file.c_str(), ""), 1);
  ASSERT_TRUE(host.WaitReports(3));
  // Three runs hold a place and stand at the gate; a fourth report within this pause would mean
  // the limit of 3 was exceeded.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(host.Reports().size(), 3u);
  host.Open("multi");
  ASSERT_TRUE(host.WaitReports(4));
}

TEST_F(CountedEngineTest, ShutdownEndsLoopingAndWaitingRunsWithinTheConfiguredTimes) {
  ASSERT_EQ(engine.SetEngineParameter("ShutdownGracePeriod", 100), 1);
  ASSERT_EQ(engine.SetEngineParameter("ShutdownTimeout", 200), 1);
  ASSERT_EQ(engine.SetEngineParameter("MaxRunningScripts", 4), 1);
  int holder;
  // The address of a local int serves as the queue's member key, so no script can get "busy". This
  // holds only while AcquireQueue does not look inside the pointer.
  ASSERT_TRUE(engine.AcquireQueue("busy", 0, 1, reinterpret_cast<ScriptContext*>(&holder)));
  const std::string loop = host.Write("loop.tvr", "Report(\"loop\"); while (1) { }");
  const std::string waiter = host.Write("waiter.tvr", "Report(\"waiter\"); Hold(\"busy\"); Report(\"got it\");");
  const std::string napper = host.Write("napper.tvr", "Report(\"napper\"); subshellasync { Report(\"sub\"); Nap(600000); } Nap(600000);");
  for (const auto& file : {loop, waiter, napper}) ASSERT_EQ(engine.RunScript(file.c_str(), ""), 1);
  // The four reports come from loop, waiter, napper and napper's subshell, which takes one of the
  // 4 places itself.
  ASSERT_TRUE(host.WaitReports(4));
  ASSERT_EQ(engine.RunScript(loop.c_str(), ""), 1);  // waits: four are running
  EXPECT_EQ(engine.QueuedCount(), 1u);

  const auto begin = std::chrono::steady_clock::now();
  engine.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);  // the defaults would take 15 s
  EXPECT_EQ(engine.RunningCount(), 0u);
  EXPECT_EQ(engine.QueuedCount(), 0u);
  EXPECT_EQ(block.running, 0u);
  EXPECT_EQ(block.queued, 0u);

  const auto log = LogRecord::Texts();
  EXPECT_THAT(log, Contains("Terminated script " + waiter + "."));
  EXPECT_THAT(log, Contains("Terminated script " + napper + "."));
  EXPECT_THAT(log, Contains("Terminated script."));               // the subshell
  EXPECT_THAT(log, Not(Contains("Terminated script " + loop + ".")));  // the abort ended it
  EXPECT_THAT(host.Reports(), Not(Contains("\"got it\"")));

  EXPECT_EQ(engine.RunScript(loop.c_str(), ""), 0);
  ScriptVariable v{"V", Type(bt_int), DataValue(1)};
  EXPECT_EQ(engine.RunScriptWithVariables(loop.c_str(), "", &v), 0);
}

TEST(EngineShutdownTest, ARunStuckInForeignCodeKeepsTheEngineUntilItEnds) {
  EngineHost host;
  ScriptingEngine& engine = host.Engine();
  // With both times at 0, Shutdown gives up on the stuck run at once and leaves it counted as
  // running.
  engine.SetEngineParameter("ShutdownGracePeriod", 0);
  engine.SetEngineParameter("ShutdownTimeout", 0);
  const size_t threads_before = ThreadCount();
  const std::string stuck = host.Write("stuck.tvr", "Gate(\"stuck\"); Report(\"after\");");
  ASSERT_EQ(engine.RunScript(stuck.c_str(), ""), 1);
  ASSERT_TRUE(host.WaitReached(1));
  engine.Shutdown();
  EXPECT_EQ(engine.RunningCount(), 1u);
  EXPECT_THAT(LogRecord::Texts(), Contains("Terminated script " + stuck + "."));
  // Must come before the gate is opened: the run is to be the last user of the engine and so the
  // one to free it. The engine reference must not be used from here on.
  host.ReleaseEngine();
  // The foreign code returns; the run aborts and its thread frees the engine
  // (the sanitizer builds check that nothing is left or touched after).
  host.Open("stuck");
  // The run's thread can't be joined from here, so its end is seen from the thread count returning
  // to the earlier number.
  for (int i = 0; i < 20000 && ThreadCount() > threads_before; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ThreadCount(), threads_before);
  EXPECT_THAT(host.Reports(), Not(Contains("\"after\"")));
}

}  // namespace
}  // namespace tovra::test
