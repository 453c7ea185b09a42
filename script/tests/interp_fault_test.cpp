// Scripts that would crash the process if the interpreter let the processor
// fault: they end with runtime errors and the test process lives on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "script/tests/script_harness.h"

namespace tovra::test {
namespace {

using testing::MatchesRegex;

const char* kStackOverflow =
    "Runtime Error: Initialization String, line 1: Caught exception during f "
    "\\(C00000FD: Stack Overflow at instruction 0x[0-9a-f]+\\.\\)";

TEST(Faults, EndlessRecursionEndsWithStackOverflow) {
  ScriptHarness harness;
  const RunResult result = harness.Run("function f() { f(); } f();");
  EXPECT_THAT(result.error, MatchesRegex(kStackOverflow));
  EXPECT_EQ(result.logged.size(), 1u);
}

TEST(Faults, EndlessRecursionCanBeCaughtAndTheRunGoesOn) {
  ScriptHarness harness;
  const RunResult result =
      harness.Run("function int f(int n) { return f(n + 1) + 1; } try { f(0); } catch (string e) { exit 1; } exit 2;");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_value, "1");
}

TEST(Faults, EndlessRecursionOnASmallThreadStack) {
  ScriptHarness harness;
  harness.Run("subshellasync { function f() { f(); } f(); }");
  EXPECT_THAT(harness.RunQueuedOnThread(512 * 1024).error, MatchesRegex(kStackOverflow));
}

}  // namespace
}  // namespace tovra::test
