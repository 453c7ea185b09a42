// Statements through whole runs: loops, definitions, undefine, subshells,
// exit, try/catch with re-throw, the end-of-run messages, and stopping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "script/run/tests/script_harness.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace tovra::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;

// The meaning of the second member depends on the suite. For StatementEnds it is the complete
// message, prefix included, because some of these messages carry no position.
struct Case {
  const char* script;
  const char* expected;  // exit value in script-text form, or the final message
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.script; }

// L gathers its arguments into an array, so one exit value can show several variables at the end
// of a script.
constexpr const char* kList = "function array L(...) { return varargs; } ";

class StatementYields : public testing::TestWithParam<Case> {};

// A row passes only if the run stays quiet as well: an error that was logged but did not end the
// script would still fail it. An empty expected text stands for an exit without a value, as in
// exit; or the exit of an unset dynamic.
TEST_P(StatementYields, ExitValueAndNoMessage) {
  ScriptHarness harness;
  const RunResult result = harness.Run(std::string(kList) + GetParam().script);
  EXPECT_EQ(result.error, "");
  EXPECT_THAT(result.logged, IsEmpty());
  EXPECT_EQ(result.exit_value, GetParam().expected);
}

class StatementEnds : public testing::TestWithParam<Case> {};

// The log must hold the final message and nothing else, so a message reported twice or in
// different words fails too.
TEST_P(StatementEnds, WithFinalMessageLogged) {
  ScriptHarness harness;
  const RunResult result = harness.Run(GetParam().script);
  EXPECT_EQ(result.error, GetParam().expected);
  EXPECT_THAT(result.logged, ElementsAre(result.error));
}

// A continue in a for loop still runs the step, so the third row adds 0, 2 and 4 before the break
// at 5 and gives 6. In a do loop it goes to the condition: at n = 2 the test 2 < 3 holds and one
// more pass makes 3. A string as condition counts as false, so x running 3, 2, 1, "s" ends its
// loop after three passes. The function row reads n = 1 from outside and counts to 3.
INSTANTIATE_TEST_SUITE_P(Loops, StatementYields, testing::Values(
    Case{"i = 0; while (i < 5) i++; exit i;", "5"},
    Case{"i = 10; do i++; while (i < 5); exit i;", "11"},
    Case{"s = 0; for (i = 0; i < 10; i++) { if (i == 5) break; if (i % 2) continue; s += i; } exit s;", "6"},
    Case{"i = 0; for (;;) { if (++i == 3) break; } exit i;", "3"},
    Case{"i = 0; while (1) { i++; if (i < 4) continue; break; } exit i;", "4"},
    Case{"n = 0; do { n++; if (n == 2) continue; } while (n < 3); exit n;", "3"},
    Case{"for (i = 0; \"s\"; i++) {} exit i;", "0"},
    Case{"if (0) exit 1; else if (\"s\") exit 2; else exit 3;", "3"},
    // Conditions over variables that stop holding ints, or that only an
    // enclosing scope holds.
    Case{"x = 3; n = 0; while (x) { n++; if (x == 1) x = \"s\"; else x--; } exit L(n, x);", "{3,\"s\"}"},
    Case{"n = 1; function int f() { for (i = 0; i < n + 2; i++) {} return i; } exit L(f(), n);", "{3,1}"},
    Case{"int k = 2; k--; --k; string t = \"a\"; for (j = 0; t < \"aaa\"; j++) t += \"a\"; exit L(k, j, t);",
         "{0,2,\"aaa\"}"},
    Case{"{ } { ; } exit 7;", "7"}));

// Without an initializer an int is 0, a string, array or map is empty, and a dynamic has no value.
// Initializers are cast to the declared type, and defining a name again replaces it. Undefining an
// inner element leaves a hole, but undefining the last one shortens the array: {1, 2, 3} without
// element 2 is {1,2}. Removing something absent is no error. In the loop rows x must be looked up
// afresh on each pass, first as an int and later as a declared string.
INSTANTIATE_TEST_SUITE_P(Definitions, StatementYields, testing::Values(
    Case{"int a, b = 2, c; exit L(a, b, c);", "{0,2,0}"},
    Case{"string s = 5; exit s;", "\"5\""},
    Case{"array a; map m; string s; exit L(a, m, s);", "{{},[],\"\"}"},
    Case{"dynamic d; exit d;", ""},
    Case{"int a = 1; int a = 2; exit a;", "2"},
    Case{"exit 1; exit 2;", "1"},
    Case{"exit;", ""},
    Case{"x = 1; undefine x; x = 2; exit x;", "2"},
    // The same references before and after the variable is removed and made again.
    Case{"s = 0; for (i = 0; i < 3; i++) { x = i; s += x; undefine x; } exit s;", "3"},
    Case{"for (i = 0; i < 2; i++) { if (i == 1) { undefine x; string x; } x = 5; } exit x;", "\"5\""},
    Case{"a = {1, 2, 3}; undefine a[1]; exit a;", "{1,,3}"},
    Case{"a = {1, 2, 3}; undefine a[2]; exit a;", "{1,2}"},
    Case{"a = {1,, 3}; undefine a[1]; undefine a[7]; undefine q[1]; exit a;", "{1,,3}"},
    Case{"m = [\"a\" => 1, \"b\" => 2]; undefine m[\"a\"]; undefine m[\"z\"]; exit m;", "[\"b\"=>2]"},
    Case{"a = {{1, 2}}; undefine a[0][0]; exit a;", "{{,2}}"}));

// A subshell works on its own copy of the variables, so x stays 1 outside. Control is not confined
// in the same way: exit ends the whole run before exit 9 is reached, a throw arrives at the
// surrounding try, and a break leaves the surrounding loop, here at i = 2.
INSTANTIATE_TEST_SUITE_P(Subshells, StatementYields, testing::Values(
    Case{"x = 1; subshell { x = 2; y = 3; } exit x;", "1"},
    Case{"x = 1; subshell { exit x + 1; } exit 9;", "2"},
    Case{"try { subshell { throw 7; } } catch (int v) { exit v; }", "7"},
    Case{"i = 0; while (i < 3) { i++; subshell { if (i == 2) break; } } exit i;", "2"}));

// Clauses are tried in order and the first whose type accepts a cast of the value wins: 5 suits a
// string clause as "5", while {1} fails the int clause and falls to the array one. A throw inside
// a handler goes to the outer try, not to a sibling clause. The catch variable outlives its
// handler. In {1, {2}} the 1 casts to string but {2} does not, so the next clause must still see
// the original value, and an existing a must keep its 0.
INSTANTIATE_TEST_SUITE_P(TryCatch, StatementYields, testing::Values(
    Case{"try { throw 5; } catch (int v) { exit v; }", "5"},
    Case{"try { throw {1}; } catch (int v) { exit 1; } catch (array v) { exit v; }", "{1}"},
    Case{"try { throw 5; } catch (string v) { exit v; }", "\"5\""},
    Case{"try { x = 1; } catch (...) { exit 1; } exit 2;", "2"},
    // An error is caught as its text; an int clause does not match it.
    Case{"try { x = y; } catch (int e) { exit 1; } catch (...) { exit 2; }", "2"},
    Case{"try { x = y; } catch (string e) { exit e; }",
         "\"Runtime Error: Initialization String, line 1: Variable not defined: y\""},
    // Re-throw passes the same exception or error outward.
    Case{"try { try { throw 5; } catch (int v) { throw; } } catch (int w) { exit w + 1; }", "6"},
    Case{"try { try { x = y; } catch (...) { throw; } } catch (string e) { exit e; }",
         "\"Runtime Error: Initialization String, line 1: Variable not defined: y\""},
    Case{"try { try { throw 1; } catch (int v) { throw 2; } } catch (int w) { exit w; }", "2"},
    Case{"try { throw 5; } catch (int v) {} exit v;", "5"},
    // A clause whose cast fails half-way leaves the caught value as it was.
    Case{"try { throw {1, {2}}; } catch (array of string a) { exit 1; } catch (array b) { exit b; }", "{1,{2}}"},
    Case{"a = 0; try { throw {1, {2}}; } catch (array of string a) { exit 1; } catch (...) {} exit a;", "0"},
    Case{"function f() { throw \"deep\"; } try { f(); } catch (string s) { exit s; }", "\"deep\""}));

INSTANTIATE_TEST_SUITE_P(EndOfRun, StatementEnds, testing::Values(
    Case{"break;", "Runtime Error: break command outside of loop."},
    Case{"continue;", "Runtime Error: continue command outside of loop."},
    Case{"function f() { continue; } f();", "Runtime Error: continue command outside of loop."},
    Case{"return 1;", "Runtime Error: Initialization String, line 1: \"return\" command outside of a function definition."},
    Case{"throw 5;", "Runtime Error: Initialization String, line 1: User exception (5)."},
    Case{"throw \"text\";", "Runtime Error: Initialization String, line 1: User exception (text)."},
    Case{"\n\nthrow [\"code\" => 1];", "Runtime Error: Initialization String, line 3: User exception ([\"code\"=>1])."},
    Case{"throw;", "Runtime Error: Initialization String, line 1: Re-throw outside of catch handler."},
    Case{"try { throw {1}; } catch (string s) { exit 1; }", "Runtime Error: Initialization String, line 1: User exception ({1})."},
    Case{"int a = \"x\";", "Runtime Error: Initialization String, line 1: Unable to cast value to the type of the variable."},
    Case{"subshell { y = 3; } exit y;", "Runtime Error: Initialization String, line 1: Variable not defined: y"},
    Case{"subshell { function g() {} } g();", "Runtime Error: Initialization String, line 1: Function not found: g"},
    Case{"exit 1 +;", "Syntax Error: Initialization String, line 1: Unexpected token encountered while parsing expression."}));

// The nodes are built by hand and given straight to Evaluate and Execute, with no script text
// involved. All three calls share one error string, and the exact comparisons require each call to
// replace the previous text instead of adding to it.
TEST(Runs, NodesOfUnknownKindAreInternalErrors) {
  ScriptHarness harness;
  ScriptContext context(harness.engine, &harness.root);
  std::string error;
  ExprNode arglist;
  arglist.kind = ex_arglist;
  ValueHolder value;
  EXPECT_EQ(context.Evaluate(&arglist, value, error), RC_INTERNAL);
  EXPECT_EQ(error, "Runtime Error: Internal error while evaluating expression.");
  StmtNode odd;
  // The test relies on 99 matching no statement kind.
  odd.kind = 99;
  EXPECT_EQ(context.Execute(&odd, error, nullptr), RC_INTERNAL);
  EXPECT_EQ(error, "Runtime Error: Internal Error");
  StmtNode definition;
  // The statement kind is a known one here, so the failure must come from the definition inside
  // it, which has a message of its own.
  definition.kind = st_definition;
  definition.definition = std::make_unique<Definition>();
  definition.definition->kind = 2;
  EXPECT_EQ(context.Execute(&definition, error, nullptr), RC_INTERNAL);
  EXPECT_EQ(error, "Runtime Error: Internal Error - unknown definition");
}

TEST(Runs, AnEmptyScriptEndsSilently) {
  ScriptHarness harness;
  const RunResult result = harness.Run("// nothing but a comment\n");
  EXPECT_EQ(result.error, "");
  EXPECT_THAT(result.logged, IsEmpty());
}

TEST(Runs, ADivisionByZeroOutsideAnyFunctionEndsTheRunWithTheFaultText) {
  // Constants in the first two scripts, variables in the third, and a loop body in the last, which
  // fails on its first pass at (5 + 0) % 0. The message is neither a runtime error nor tied to a
  // line; it quotes the script instead.
  const char* scripts[] = {"exit 5 / 0;", "x = 5 % 0;", "x = 5; y = 0; exit x / y;",
                           "x = 5; y = 0; for (i = 0; i < 2; i++) x = (x + i) % y;"};
  for (const char* script : scripts) {
    ScriptHarness harness;
    const RunResult result = harness.Run(script);
    EXPECT_THAT(result.error, MatchesRegex("Unexpected error \\(C0000094: Division By Zero at instruction 0x[0-9a-f]+\\.\\)"
                                           " while running script:  \\(Initialization: .*\\)"));
    EXPECT_THAT(result.logged, ElementsAre(result.error));
  }
}

TEST(Runs, TryCatchesADivisionByZeroAsText) {
  ScriptHarness harness;
  const RunResult result = harness.Run("try { x = 5 / 0; } catch (string e) { exit e; }");
  // The handler receives the same text an uncaught fault would end with. The outer quotes in the
  // pattern come from the script-text form of a string exit value.
  EXPECT_THAT(result.exit_value,
              MatchesRegex("\"Unexpected error \\(C0000094: Division By Zero at instruction 0x[0-9a-f]+\\.\\) while "
                           "running script:  \\(Initialization: try .*\\)\""));
}

TEST(Runs, AScriptFileNamesItselfInPositions) {
  ScriptHarness harness;
  // Stays in scope until after the run, because the script file lives in this folder.
  const test::TempDir folder;
  const std::string path = folder / "interp_positions.tvr";
  test::WriteText(path, "x = 1;\nexit x + \"a\";\n");
  ScriptContext context(harness.engine, &harness.root);
  context.script_file = path;
  // The context gets both an initialization text and a file. The error must name the file and
  // count lines within it, not within this text.
  context.init_text = "int y = 1;";
  context.RunContext();
  EXPECT_EQ(context.error_text, "Runtime Error: " + path + ", line 2: Unable to add operands.");
}

// Stops the run it is called from, as the engine does from another thread.
class StopMe : public ContextFunction {
 public:
  const char* Declaration() override { return "StopMe()"; }
  DataValue* Call(ScriptContext* context, DataValue**, int) override {
    // The call itself returns normally; the run ends when the interpreter next notices the
    // request.
    context->RequestStop();
    return nullptr;
  }
};

// Shuts the engine down while a script runs.
class Shutdown : public ExtensionFunction {
 public:
  explicit Shutdown(EngineLink& engine) : engine_(engine) {}
  const char* Declaration() override { return "Shutdown()"; }
  DataValue* Call(DataValue**, int) override {
    // Set while the calling statement is still under way, so that statement finishes and the
    // following one is refused.
    engine_.abort_flag = 1;
    return nullptr;
  }

 private:
  EngineLink& engine_;
};

TEST(Stopping, TheEngineAbortFlagEndsTheNextStatementUncaught) {
  ScriptHarness harness;
  Shutdown shutdown(harness.engine);
  harness.root.AddExtensionObject(&shutdown);
  const RunResult result = harness.Run("try { Shutdown();\nx = 1; } catch (...) { exit 1; }");
  EXPECT_EQ(result.error, "Script Aborted: Initialization String at line 2.");
  // The flag stays set in the engine, so a new run ends as well, this time before it has a
  // position to report.
  EXPECT_EQ(harness.Run("x = 1;").error, "Script Aborted.");
}

// The try sits inside an endless loop, so if a stop could be caught, the script would go round
// forever and the test would hang.
TEST(Stopping, AStopRequestEndsTheRunAlsoInsideFunctionsAndTry) {
  // Declared before the harness, so the object is still alive while the harness, whose root was
  // given its address, is destroyed.
  StopMe stop;
  ScriptHarness harness;
  harness.root.AddContextObject(&stop);
  const RunResult result = harness.Run("function f() { for (;;) { try { StopMe(); } catch (...) {} } }\nf();");
  EXPECT_EQ(result.error, "Script Aborted: Initialization String at line 1.");
}

// Tells the test that the script is under way.
class Started : public ExtensionFunction {
 public:
  const char* Declaration() override { return "Started()"; }
  DataValue* Call(DataValue**, int) override {
    started = true;
    return nullptr;
  }
  // Atomic because the script's thread writes it while the test's thread polls it.
  std::atomic<bool> started{false};
};

TEST(Stopping, AnEndlessLoopStopsWhenAnotherThreadAsks) {
  Started started;
  ScriptHarness harness;
  harness.root.AddExtensionObject(&started);
  // Built here and not through harness.Run, because the test needs the context itself to send it a
  // stop while another thread runs it.
  ScriptContext context(harness.engine, &harness.root);
  context.init_text = "Started(); for (;;) {}";
  std::thread run([&] { context.RunContext(); });
  while (!started.started) std::this_thread::yield();
  // Sent only after Started() has been called, so the request meets a run in progress and not one
  // yet to begin.
  context.RequestStop();
  // Must come before error_text is read, since the other thread writes it, and before the context
  // and harness leave scope.
  run.join();
  // Seen by the loop's body block (line 1) or by the empty statement inside it.
  EXPECT_THAT(context.error_text, MatchesRegex("Script Aborted(: Initialization String at line 1)?\\."));
}

// The subshell takes its variables when the statement is reached. It therefore computes 1 + 1 = 2,
// although the outer script has set x to 5 by the time it runs, and its exit does not end the
// outer script.
TEST(AsyncSubshell, RunsLaterFromASnapshot) {
  ScriptHarness harness;
  const RunResult outer = harness.Run("x = 1; subshellasync { exit x + 1; } x = 5; exit x;");
  EXPECT_EQ(outer.exit_value, "5");
  const std::vector<RunResult> queued = harness.RunQueued();
  // Ends the test if the queue was empty, because the checks below read its first result.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].exit_value, "2");
  EXPECT_EQ(queued[0].error, "");
}

// Although written inside f, the body runs later and outside any call of f, so its return has no
// function to leave.
TEST(AsyncSubshell, ReturnOutsideAFunctionEndsIt) {
  ScriptHarness harness;
  harness.Run("function f() { subshellasync { return 1; } } f();");
  const std::vector<RunResult> queued = harness.RunQueued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].error, At(1) + "\"return\" command outside of a function definition.");
}

TEST(AsyncSubshell, RunsOnItsOwnThread) {
  ScriptHarness harness;
  harness.Run("subshellasync { exit 3; }");
  // The first Run only queues the subshell; its exit value comes back through this call. A stack
  // of 256 KiB must be enough for a script this small.
  const RunResult result = harness.RunQueuedOnThread(256 * 1024);
  EXPECT_EQ(result.exit_value, "3");
  EXPECT_EQ(result.error, "");
}

}  // namespace
}  // namespace tovra::test
