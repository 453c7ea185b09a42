// Scripts that would crash the process if the interpreter let the processor
// fault: they end with runtime errors and the test process lives on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "script/run/processor_fault.h"
#include "script/run/tests/script_harness.h"

namespace tovra::test {
namespace {

using testing::MatchesRegex;

// A pattern, because the instruction address changes from build to build. MatchesRegex compares
// the whole message, so the parentheses and the full stop are escaped and nothing may follow them.
const char* kStackOverflow =
    "Runtime Error: Initialization String, line 1: Caught exception during f "
    "\\(C00000FD: Stack Overflow at instruction 0x[0-9a-f]+\\.\\)";

TEST(Faults, EndlessRecursionEndsWithStackOverflow) {
  ScriptHarness harness;
  const RunResult result = harness.Run("function f() { f(); } f();");
  EXPECT_THAT(result.error, MatchesRegex(kStackOverflow));
  // The error passes out through every nested call of f but must be logged once.
  EXPECT_EQ(result.logged.size(), 1u);
}

// The overflow reaches the script as text, which is why the string clause matches. Exit value 1
// shows that the handler ran after the stack had unwound.
TEST(Faults, EndlessRecursionCanBeCaughtAndTheRunGoesOn) {
  ScriptHarness harness;
  const RunResult result =
      harness.Run("function int f(int n) { return f(n + 1) + 1; } try { f(0); } catch (string e) { exit 1; } exit 2;");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_value, "1");
}

// The limit has to follow the stack of the running thread: with 512 KiB the overflow comes far
// earlier than on a default stack. The first Run only queues the subshell.
TEST(Faults, EndlessRecursionOnASmallThreadStack) {
  ScriptHarness harness;
  harness.Run("subshellasync { function f() { f(); } f(); }");
  EXPECT_THAT(harness.RunQueuedOnThread(512 * 1024).error, MatchesRegex(kStackOverflow));
}

// A thread's default stack (8 MiB) holds a recursion 10,000 deep, through
// the statement and expression forms a recursion most often takes.
TEST(Faults, ARecursion10000DeepRunsOnTheDefaultStack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
  // Leaves the test at once, so none of the bodies below run in such builds.
  GTEST_SKIP() << "sanitizer and unoptimized builds use several times the stack per frame";
#endif
  // Each level adds 1 and level 0 returns 0, so depth(2) is 1 + 1 + 0 and depth(10000) is 10000.
  // The bodies place the call as right operand, as left operand, in a definition inside a block,
  // and in an assignment.
  const char* bodies[] = {
      "if (n == 0) return 0; return 1 + depth(n - 1);",
      "if (n == 0) return 0; return depth(n - 1) + 1;",
      "if (n > 0) { int below = depth(n - 1); return below + 1; } return 0;",
      "if (n == 0) return 0; total = depth(n - 1); return total + 1;",
  };
  for (const char* body : bodies) {
    ScriptHarness harness;
    // The asynchronous wrapper lets the script run on a thread whose stack size the test chooses,
    // independent of the stack the test itself runs on.
    harness.Run(std::string("subshellasync { function int depth(int n) { ") + body + " } exit depth(10000); }");
    const RunResult result = harness.RunQueuedOnThread(8 * 1024 * 1024);
    EXPECT_EQ(result.error, "") << body;
    EXPECT_EQ(result.exit_value, "10000") << body;
  }
}

TEST(Faults, ADivisionByZeroInAnAsynchronousSubshellEndsIt) {
  ScriptHarness harness;
  harness.Run("subshellasync { x = 1 / 0; }");
  const RunResult result = harness.RunQueuedOnThread(0);
  // The tail names the asynchronous subshell where a normal run would quote its script.
  EXPECT_THAT(result.error, MatchesRegex("Unexpected error \\(C0000094: Division By Zero at instruction 0x[0-9a-f]+\\.\\)"
                                         " while running asynchronous subshell\\."));
}

struct Named {
  std::uint32_t code;
  const char* name;
};

TEST(Faults, EveryCodeHasItsName) {
  const Named table[] = {
      {0x80000002, "Data Misalignment"}, {0x80000003, "Breakpoint"},
      {0x80000004, "Trace Trap"}, {0xC0000005, "Access Violation"},
      {0xC0000006, "Page Fault"}, {0xC0000025, "Noncontinuable Exception"},
      {0xC000008C, "Array Bounds Exceeded"}, {0xC000008D, "Floating Point Exception"},
      {0xC0000093, "Floating Point Exception"}, {0xC0000094, "Division By Zero"},
      {0xC0000095, "Integer Overflow"}, {0xC0000096, "Privileged Instruction"},
      {0xC00000FD, "Stack Overflow"}, {0xC0000097, ""}, {0, ""},
  };
  // A code without a name gives an empty string, as the last two rows require. The hex output
  // makes a failing code readable against the table.
  for (const Named& n : table) EXPECT_EQ(FaultName(n.code), n.name) << std::hex << n.code;
}

// The last field selects the verb: 0 is read, 1 is written, another value such as 8 is accessed. A
// memory address of 0xFFFFFFFF drops the second sentence, and a stack overflow has none either.
TEST(Faults, AccessViolationsSayWhatCouldNotBeDone) {
  struct Text {
    SE_Exception fault;
    const char* text;
  } table[] = {
      {{kFaultAccessViolation, 0x401000, 0x10, 0}, "Access Violation at instruction 0x401000. The memory at 0x10 could not be read."},
      {{kFaultAccessViolation, 0x401000, 0x10, 1}, "Access Violation at instruction 0x401000. The memory at 0x10 could not be written."},
      {{kFaultAccessViolation, 0x401000, 0x10, 8}, "Access Violation at instruction 0x401000. The memory at 0x10 could not be accessed."},
      {{kFaultAccessViolation, 0x401000, 0xFFFFFFFF, 0}, "Access Violation at instruction 0x401000."},
      {{kFaultStackOverflow, 0x2a, 0, 0}, "Stack Overflow at instruction 0x2a."},
  };
  for (const Text& t : table) EXPECT_EQ(FaultText(t.fault), t.text);
}

}  // namespace
}  // namespace tovra::test
