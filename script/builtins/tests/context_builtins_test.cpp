// The built-in functions that need the calling script, driven by script text
// through a real engine: libraries, other runs, queues, names, parameters,
// diagnostics and expression text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "script/engine/scripting_engine.h"
#include "script/engine/tests/engine_test_host.h"
#include "test_support/run_program.h"
#include "values/value_text.h"

namespace tovra::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

// What one blocking run gave back. The exit value is kept both as text, for simple comparison, and
// as a value, for tests that look inside a map.
struct Outcome {
  int answer = 0;
  std::string exit_value;  // script-text form; empty when nothing came back
  std::string error;
  DataValue value;
};

// Runs `text` as a script file of its own, blocking, on the test's thread.
Outcome RunText(EngineHost& host, const std::string& text, const char* init = "") {
  // The counter goes on across all tests of the process, so each script gets a file name of its
  // own, such as run1.tvr and then run2.tvr.
  static int serial = 0;
  const std::string file = host.Write("run" + std::to_string(++serial) + ".tvr", text);
  DataValue* exit_value = nullptr;
  char* error = nullptr;
  Outcome out;
  // Both out pointers start as null and may stay so, for instance the exit value when the script
  // fails.
  out.answer = host.Engine().RunScriptBlockingEx(file.c_str(), init, &exit_value, &error);
  if (exit_value) {
    out.exit_value = DataValueToStringExpression(exit_value);
    out.value = *exit_value;
  }
  if (error) out.error = error;
  // The caller owns both results, and they are released differently: the value with delete, the
  // error text with free. Both have been copied into the outcome by now, and null is fine for
  // either call.
  delete exit_value;
  std::free(error);
  return out;
}

// A script and what it exits with; steps of one table run in order on one
// engine, so that what one step leaves global the next one sees.
struct Step {
  const char* script;
  const char* exit_value;
};

// Each step is a separate run, so what it declares for itself is gone by the next step, while the
// engine's global names and libraries stay. A failed step is reported and the later ones still
// run.
void RunSteps(EngineHost& host, std::initializer_list<Step> steps) {
  for (const Step& step : steps) {
    const Outcome out = RunText(host, step.script);
    EXPECT_EQ(out.error, "") << step.script;
    EXPECT_EQ(out.exit_value, step.exit_value) << step.script;
  }
}

std::string Entry(const DataValue& map, const char* key) {
  DataValue value;
  if (!map.GetValueAt(key, value)) return "<none>";
  return DataValueToStringExpression(&value);
}

// Counts by walking the map until the position becomes null. Tests use the count to show that a
// map has no entries beyond the ones they name.
size_t MapSize(const DataValue& map) {
  size_t n = 0;
  POSITION p = map.GetStartPosition();
  std::string key;
  DataValue value;
  while (p) {
    map.GetNextAssoc(p, key, value);
    ++n;
  }
  return n;
}

TEST(LibraryBuiltins, LoadedIntoTheCallingScopeGoWithIt) {
  EngineHost host;
  // The sums tell load and call results apart: 12 is 1 for the load plus 11 from FixtureAdd(1). In
  // the third step 50 is 5 from inside the function times 10, plus 0 because the library went when
  // the function's scope ended. The name works with or without its .so ending.
  RunSteps(host, {
      {"exit LoadLibrary(\"ScopeFixtureObjects\") + FixtureAdd(1);", "12"},
      // The run's scope took the library and its functions with it.
      {"exit IsFunction(\"FixtureAdd\");", "0"},
      {"function int Use() { LoadLibrary(\"ScopeFixtureObjects.so\"); return FixtureAdd(2, 3); }"
       " int inside = Use(); exit inside * 10 + IsFunction(\"FixtureAdd\");",
       "50"},
      {"LoadLibrary(\"ScopeFixtureStrings\"); if (FixtureJoin(\"a\", \"b\") != \"a+b\") exit -1;"
       " exit FreeLibrary(\"ScopeFixtureStrings\") * 10 + IsFunction(\"FixtureJoin\");",
       "10"},
      // Found but never loaded: freeing it is no failure.
      {"exit FreeLibrary(\"ScopeFixtureStrings\");", "1"},
      {"exit LoadLibrary(\"NoSuchLibrary\") + FreeLibrary(\"NoSuchLibrary\");", "0"},
      // Found, but of another value layout: refused.
      {"exit LoadLibrary(\"ScopeFixtureOldLayout\") + IsFunction(\"FixtureOld\");", "0"},
  });
}

TEST(LibraryBuiltins, LoadedGloballyServeEveryScriptUntilFreed) {
  EngineHost host;
  // The library loaded by the first step must outlive that run for the next steps to work. In the
  // fourth, FreeLibrary answers 1 and FixtureAdd(1, 1) still gives 2, hence 3. Only the global
  // free takes the function away: 1 for the free plus 0 for IsFunction.
  RunSteps(host, {
      {"exit LoadLibraryGlobally(\"ScopeFixtureObjects\");", "1"},
      {"exit FixtureAdd(4, 5);", "9"},
      {"exit FixtureWhere();", "\"in a context\""},
      // A scope that frees what only the root holds leaves it loaded.
      {"exit FreeLibrary(\"ScopeFixtureObjects\") + FixtureAdd(1, 1);", "3"},
      {"exit FreeLibraryGlobally(\"ScopeFixtureObjects\") + IsFunction(\"FixtureAdd\");", "1"},
      {"exit LoadLibraryGlobally(\"NoSuchLibrary\") + FreeLibraryGlobally(\"NoSuchLibrary\");", "0"},
  });
}

TEST(LibraryBuiltins, LibraryPathIsSearchedAfterTheProgramFolder) {
  EngineHost host;
  const std::string strings = test::BuiltFile("ScopeFixtureStrings.so");
  // The anchor file is written just to learn the folder the host writes to; the library folder is
  // made beside it.
  const auto libs = std::filesystem::path(host.Write("anchor", "")).parent_path() / "libs";
  std::filesystem::create_directories(libs);
  std::filesystem::copy_file(strings, libs / "Elsewhere.so");
  // A library of the program folder's name wins over one on the path.
  std::filesystem::copy_file(strings, libs / "ScopeFixtureObjects.so");
  // The path is a list separated by commas. Its first folder does not exist, so finding Elsewhere
  // shows that the search goes on to the next one.
  ASSERT_EQ(host.Engine().SetEngineParameter("LibraryPath", ("/nonexistent," + libs.string()).c_str()), 1);
  // The copy in libs holds FixtureJoin under the other library's name. The second step gives 10
  // when the program folder's library is loaded; taking the copy from the path would give 1.
  RunSteps(host, {
      {"exit LoadLibrary(\"Elsewhere\") + IsFunction(\"FixtureJoin\");", "2"},
      {"LoadLibrary(\"ScopeFixtureObjects\"); exit IsFunction(\"FixtureAdd\") * 10 + IsFunction(\"FixtureJoin\");",
       "10"},
  });
}

struct RequiresCase {
  const char* script;
  const char* error;  // after the position prefix; empty: the run ends well
  const char* exit_value;
};

class RequiresLibraryTest : public ::testing::TestWithParam<RequiresCase> {};

// A case with an error text must end with answer 0 and no exit value. Just the start and the end
// of the message are compared, since the script's position stands between them.
TEST_P(RequiresLibraryTest, EndsTheScriptUnlessCaught) {
  EngineHost host;
  const Outcome out = RunText(host, GetParam().script);
  if (*GetParam().error) {
    EXPECT_EQ(out.answer, 0);
    EXPECT_THAT(out.error, ::testing::StartsWith("Runtime Error: "));
    EXPECT_THAT(out.error, ::testing::EndsWith(std::string(", line 1: ") + GetParam().error));
  } else {
    EXPECT_EQ(out.error, "");
  }
  EXPECT_EQ(out.exit_value, GetParam().exit_value);
}

// A library that is not found and one that is found but refused give different messages. In the
// last case the second RequiresLibrary answers 1 for a library already loaded, and FixtureAdd(1,
// 2) adds 3, making 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequiresLibraryTest,
    ::testing::Values(
        RequiresCase{"RequiresLibrary(\"NoSuchLibrary\"); exit 1;",
                     "Caught Exception during RequiresLibrary (Unable to find library: NoSuchLibrary)", ""},
        RequiresCase{"RequiresLibrary(\"ScopeFixtureOldLayout\"); exit 1;",
                     "Caught Exception during RequiresLibrary (Unable to load library: ScopeFixtureOldLayout)", ""},
        RequiresCase{"RequiresLibrary(\"ScopeFixtureObjects\"); exit RequiresLibrary(\"ScopeFixtureObjects\") + FixtureAdd(1, 2);",
                     "", "4"}));

// A caught failure is an ordinary string for the script: the run ends without error, and the exit
// value closes with the quote of its text form.
TEST(LibraryBuiltins, RequiresLibraryCanBeCaught) {
  EngineHost host;
  const Outcome out = RunText(host, "try { RequiresLibrary(\"NoSuchLibrary\"); } catch (string why) { exit why; }");
  EXPECT_EQ(out.error, "");
  EXPECT_THAT(out.exit_value, ::testing::EndsWith("(Unable to find library: NoSuchLibrary)\""));
}

TEST(RunBuiltins, BlockingRunsTakeInitializationTextsAndAnswerForTheirEnd) {
  EngineHost host;
  host.Write("greet.tvr", "Report(Greeting); Report(IsVariable(\"Mine\")); exit 7;");
  host.Write("broken.tvr", "break;");
  // Each nested run ends before the next statement, so the order of the reports is fixed. The
  // first RunScriptBlocking reports 1 although greet.tvr exits with 7: the answer says whether the
  // run ended well. The broken and the missing script each give 0, and the caller still reaches
  // its own exit.
  const Outcome out = RunText(host,
                          "int Mine = 1;"
                          " Report(RunScriptBlocking(\"greet.tvr\", \"string Greeting = \\\"hi\\\";\"));"
                          " Report(RunScriptBlocking(\"broken.tvr\"));"
                          " Report(RunScriptBlocking(\"missing.tvr\"));"
                          " exit \"outer\";");
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.exit_value, "\"outer\"");
  // The other run sees its initialization text and none of the caller's
  // variables; its exit value stays its own.
  EXPECT_EQ(host.Reports(), (std::vector<std::string>{"\"hi\"", "0", "1", "0", "0"}));
  // The nested script's error goes to the log, not into the caller's error text.
  EXPECT_THAT(LogRecord::Texts(), Contains("Runtime Error: break command outside of loop."));
}

TEST(RunBuiltins, RunScriptQueuesARunOfItsOwn) {
  EngineHost host;
  host.Write("later.tvr", "Gate(\"later\"); Report(N * 2); Report(IsVariable(\"Mine\"));");
  // RunScript answers 1 once the run is queued, without waiting for it. N is 3 from the
  // initialization text, so the later run reports 6.
  const Outcome out = RunText(host, "int Mine = 1; exit RunScript(\"later.tvr\", \"int N = 3;\");");
  EXPECT_EQ(out.exit_value, "1");
  // The caller has ended while the other run waits at its gate.
  ASSERT_TRUE(host.WaitReached(1));
  // The gate comes before both reports in later.tvr, so nothing can have been reported while it is
  // shut.
  EXPECT_TRUE(host.Reports().empty());
  host.Open("later");
  ASSERT_TRUE(host.WaitReports(2));
  EXPECT_EQ(host.Reports(), (std::vector<std::string>{"6", "0"}));
}

TEST(RunBuiltins, ABlockingRunThatStartsItselfIsStoppedByTheStackGuard) {
  EngineHost host;
  // Depth is set to 0 by the initialization text of the outermost run alone. The nested runs get
  // no such text, or each would start the count again. Every run raises the global by one before
  // it starts the next.
  const Outcome out = RunText(host, "SetGlobalVariable(\"Depth\", Depth + 1); RunScriptBlocking(ThisScript()); exit Depth;",
                          "SetGlobalVariable(\"Depth\", 0);");
  // The innermost run fails; every run around it goes on and ends well.
  EXPECT_EQ(out.answer, 1);
  EXPECT_EQ(out.error, "");
  int64_t depth = 0;
  ASSERT_TRUE(out.value.RetrieveValue(depth)) << out.exit_value;
  // The depth reached depends on the stack size and the frames, so the test asks just for enough
  // levels to show real nesting.
  EXPECT_GT(depth, 10);
  EXPECT_THAT(LogRecord::Texts(), Contains(HasSubstr("(C00000FD: Stack Overflow at instruction 0x")));
}

TEST(QueueBuiltins, NamedQueuesLimitConcurrencyAcrossRuns) {
  EngineHost host;
  // A worker reports its name once it is in the queue, waits at a gate of that name, and then
  // reports what its release answered. So reports count members, and gates decide when they leave.
  const std::string worker =
      host.Write("worker.tvr", "WaitOnQueueMultiple(\"pool\", 2); Report(Me); Gate(Me); Report(ReleaseQueue(\"pool\"));");
  for (const char* me : {"a", "b", "c"})
    ASSERT_EQ(host.Engine().RunScript(worker.c_str(), (std::string("string Me = \"") + me + "\";").c_str()), 1);
  ASSERT_TRUE(host.WaitReached(2));
  // Gives the third worker time to get in wrongly; without the pause the count of two could be
  // right just because it had not started yet.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(host.Reports().size(), 2u);  // the third waits for a place

  // A blocking run on this thread finds the pool full and gives up in time,
  // leaving the queue: its release answers 0.
  const Outcome late = RunText(host,
                           "int first = WaitOnQueueMultiple(\"pool\", 5, 100);"
                           " exit first * 10 + ReleaseQueue(\"pool\");");
  EXPECT_EQ(late.exit_value, "0");

  // Which worker gets in first is not fixed, so the gates are opened by the order in which they
  // were reached. One release lets the third worker in before the other two are opened.
  host.Open(host.Reached()[0]);
  ASSERT_TRUE(host.WaitReached(3));
  host.Open(host.Reached()[1]);
  host.Open(host.Reached()[2]);
  // Six reports are three names and three releases; the three "1" answers show that each worker
  // was a member until it released.
  ASSERT_TRUE(host.WaitReports(6));
  EXPECT_THAT(host.Reports(), Contains("1").Times(3));
}

TEST(QueueBuiltins, WaitOnQueueTimesOutAndTheRunsEndReleases) {
  EngineHost host;
  ASSERT_EQ(host.Engine().RunScript(host.Write("holder.tvr", "WaitOnQueue(\"q\"); Report(\"held\"); Gate(\"holder\");").c_str(), ""), 1);
  // The holder must be in the queue before the timed wait starts, or that wait would succeed at
  // once.
  ASSERT_TRUE(host.WaitReports(1));
  const auto begin = std::chrono::steady_clock::now();
  const Outcome waited = RunText(host, "int got = WaitOnQueue(\"q\", 100); exit got * 10 + ReleaseQueue(\"q\");");
  EXPECT_EQ(waited.exit_value, "0");
  // The wait must have used up its 100 milliseconds rather than given up at once; the bound of 90
  // leaves room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 90ms);

  // The holder ends without releasing; its end hands the queue on. A second
  // wait of a member answers at once, and one release ends its membership.
  ASSERT_EQ(host.Engine().RunScript(host.Write("next.tvr",
      "Report(WaitOnQueue(\"q\", -1)); Report(WaitOnQueue(\"q\", 0)); Report(ReleaseQueue(\"q\")); Report(ReleaseQueue(\"q\"));").c_str(), ""), 1);
  // The next run may or may not be waiting already when the holder is let go. It gets the queue
  // either way, so the reports come out the same.
  host.Open("holder");
  ASSERT_TRUE(host.WaitReports(5));
  EXPECT_EQ(host.Reports(), (std::vector<std::string>{"\"held\"", "1", "1", "1", "0"}));
}

struct ExpressionCase {
  const char* script;
  const char* exit_value;
  bool fails;  // "did not return a value"
};

class EvaluateExpressionTest : public ::testing::TestWithParam<ExpressionCase> {};

// A failing case is judged by its error alone. The message names the function because the calling
// script asked for a value and got none.
TEST_P(EvaluateExpressionTest, EvaluatesInTheCallingScope) {
  EngineHost host;
  const Outcome out = RunText(host, GetParam().script);
  if (GetParam().fails) {
    EXPECT_THAT(out.error, ::testing::EndsWith(", line 1: Function (EvaluateExpression) did not return a value."));
  } else {
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.exit_value, GetParam().exit_value);
  }
}

// The expression reads and changes the names of the scope that calls it: x = x + 1 leaves 5 in the
// script's own x, and inside F the local y is seen, giving 3. Unfinished text, an unknown name and
// an empty text each give no value.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvaluateExpressionTest,
    ::testing::Values(ExpressionCase{"exit EvaluateExpression(\"1+2\");", "3", false},
                      ExpressionCase{"exit EvaluateExpression(\"\\\"a\\\" + \\\"b\\\"\");", "\"ab\"", false},
                      ExpressionCase{"int x = 4; exit EvaluateExpression(\"x * 2\");", "8", false},
                      ExpressionCase{"int x = 4; EvaluateExpression(\"x = x + 1\"); exit x;", "5", false},
                      ExpressionCase{"function int F() { int y = 2; return EvaluateExpression(\"y + 1\"); } exit F();", "3", false},
                      ExpressionCase{"exit EvaluateExpression(\"1 +\");", "", true},
                      ExpressionCase{"exit EvaluateExpression(\"Missing + 1\");", "", true},
                      ExpressionCase{"exit EvaluateExpression(\"\");", "", true}));

TEST(NameBuiltins, GlobalVariablesAndFunctions) {
  EngineHost host;
  // The steps depend on each other: the first makes Seven global and the second sets Shared, so
  // the third can add 7 and 5. SetGlobalVariable refuses a text that is not a valid name with 0.
  // The script that assigned Shared for itself still sees 1, while the 9 it set globally shows in
  // the next run.
  RunSteps(host, {
      {"function int Seven() { return 7; } exit MakeFunctionGlobal(\"Seven\") * 10 + MakeFunctionGlobal(\"Nope\");", "10"},
      {"exit SetGlobalVariable(\"Shared\", [\"k\" => 5]) * 10 + SetGlobalVariable(\"not a name\", 1);", "10"},
      {"exit Seven() + Shared[\"k\"];", "12"},
      // A script's own copy of a global stays as it is.
      {"Shared = 1; SetGlobalVariable(\"Shared\", 9); exit Shared;", "1"},
      {"exit Shared;", "9"},
      {"int v; exit IsDefined(\"v\") + IsDefined(\"Seven\") + IsDefined(\"Shared\") + IsVariable(\"v\") + IsFunction(\"Seven\");",
       "5"},
      {"int v; exit IsDefined(\"none\") + IsVariable(\"Seven\") + IsFunction(\"v\") + IsFunction(\"Shared\");", "0"},
      // A masked global is neither variable nor defined for the script.
      {"undefine Shared; exit IsVariable(\"Shared\") + IsDefined(\"Shared\");", "0"},
  });
}

TEST(EngineBuiltins, PositionParametersAndStartTime) {
  EngineHost host;
  const Outcome where = RunText(host, "int a;\n\nexit ThisLineNumber();");
  EXPECT_EQ(where.exit_value, "3");
  const Outcome named = RunText(host, "exit ThisScript();");
  EXPECT_THAT(named.exit_value, ::testing::MatchesRegex("\".*/run[0-9]+\\.tvr\""));
  // The exit stands in the initialization text, which runs before the file. So ThisScript names
  // that text, and the file's exit 0 is never reached.
  EXPECT_EQ(RunText(host, "exit 0;", "\nexit ThisScript();").exit_value, "\"Initialization String\"");

  // Types are checked, not converted: the text "5" is refused for a number, and an array for a
  // path. The large number is accepted because 4294967301 is 2^32 + 5, which leaves 5 in 32 bits.
  RunSteps(host, {
      {"exit SetEngineParameter(\"MaxRunningScripts\", \"5\");", "0"},
      {"exit SetEngineParameter(\"MaxRunningScripts\", 4294967301);", "1"},  // its low 32 bits: 5
      {"exit SetEngineParameter(\"__ZQScriptStatAddress\", 4096);", "0"},
      {"exit SetEngineParameter(\"LibraryPath\", \"/opt/tovra/lib\");", "1"},
      {"exit SetEngineParameter(\"LibraryPath\", {1});", "0"},
  });
  // The script saw just an answer of 1, so the stored values are read back from the engine itself.
  EXPECT_EQ(host.Engine().MaxRunningScripts(), 5);
  EXPECT_EQ(host.Engine().LibraryPath(), "/opt/tovra/lib");

  const int64_t start = host.Engine().StartTime();
  const Outcome time = RunText(host, "exit EngineStartTime();");
  EXPECT_EQ(time.exit_value, std::to_string(start));
  // 100-nanosecond units since 1601: after 2020, before 2100.
  EXPECT_GT(start, 132223104000000000);
  EXPECT_LT(start, 157469184000000000);
}

TEST(EngineBuiltins, DiagnosticsByKey) {
  EngineHost host;
  RunText(host, "exit 1;");
  // The keys of the map choose what is reported. Their values do not matter, as the 0, empty text
  // and 1 used in this test show.
  const Outcome parameters = RunText(host, "exit InternalDiagnostics([\"EngineParameters\" => 0]);");
  ASSERT_EQ(parameters.error, "");
  EXPECT_EQ(MapSize(parameters.value), 3u);
  EXPECT_EQ(Entry(parameters.value, "MaxRunningScripts"), "500");
  EXPECT_EQ(Entry(parameters.value, "LibraryPath"), "\"\"");
  const DataValue script_path(host.Engine().ScriptPath());
  EXPECT_EQ(Entry(parameters.value, "ScriptPath"), DataValueToStringExpression(&script_path));

  const Outcome statistics = RunText(host, "exit InternalDiagnostics([\"EngineStatistics\" => \"\"]);");
  EXPECT_EQ(MapSize(statistics.value), 3u);
  // The run that asks is a blocking one on the test's thread and is not counted as running. The
  // completed count of 2 covers the two runs before it and leaves out the one still asking.
  EXPECT_EQ(Entry(statistics.value, "RunningCount"), "0");
  EXPECT_EQ(Entry(statistics.value, "QueuedCount"), "0");
  EXPECT_EQ(Entry(statistics.value, "CompletedCount"), "2");

  // The unknown key adds no entry and causes no error, so just one is left in the map.
  const Outcome variables = RunText(host, "int a; string b; exit InternalDiagnostics([\"EnvVariables\" => 1, \"Unknown\" => 1]);");
  ASSERT_EQ(MapSize(variables.value), 1u);
  DataValue names;
  ASSERT_TRUE(variables.value.GetValueAt("EnvVariables", names));
  // A set is used because the order in which the variables are listed does not matter here.
  std::set<std::string> got;
  for (int i = 0; i < names.GetSize(); ++i) {
    DataValue name;
    std::string text;
    names.GetValueAt(i, name);
    name.RetrieveValue(text);
    got.insert(text);
  }
  EXPECT_EQ(got, (std::set<std::string>{"a", "b"}));

  // The failed file check comes right before the query in the same script, so that no other call
  // can replace the last error in between.
  const Outcome last_error = RunText(host, "FileExists(\"/nonexistent/file\"); exit InternalDiagnostics([\"GetLastError\" => 1]);");
  EXPECT_EQ(Entry(last_error.value, "ErrorMessage"), "\"No such file or directory\"");

  // The breakpoint ends as a runtime error of the script instead of stopping the test program. The
  // instruction address differs between runs, so the comparison stops at its 0x.
  const Outcome broken = RunText(host, "exit InternalDiagnostics([\"DebugBreak\" => 1]);");
  EXPECT_THAT(broken.error, HasSubstr("line 1: Caught exception during InternalDiagnostics (80000003: Breakpoint at instruction 0x"));
}

}  // namespace
}  // namespace tovra::test
