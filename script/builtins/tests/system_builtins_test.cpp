/*
 * Calls the process, random, machine, event and message built-ins directly with explicit
 * arguments, and checks the returned value together with the effect outside, such as a file
 * written, a child woken or a message received. Where a child or a second thread must be prepared
 * first, the event and message tests wait for its ready signal, a file or a promise, before they
 * act. That order must stay, since an event or window that does not exist yet is answered as a
 * miss.
 */
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "platform/last_error.h"
#include "platform/tests/probe.h"
#include "platform/window_bus.h"
#include "script/builtins/random_generator.h"
#include "script/run/run_stop.h"
#include "script/builtins/tests/system_builtin_call.h"
#include "test_support/station_home.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace tovra {
namespace {

using test::AsInt;
using test::AsString;
using test::Call;
using test::Field;
using test::ProbeProgram;
using test::ReadText;
using test::TempDir;

// The number starts at -1, which no test here expects, so a result without an exit code is not
// mistaken for success.
std::int64_t ExitCode(const std::unique_ptr<DataValue>& result) {
  DataValue v;
  std::int64_t n = -1;
  if (result) result->GetValueAt("ExitCode", v);
  v.RetrieveValue(n);
  return n;
}

// Polls for about 10 seconds at most, 2000 times 5 ms. The last check outside the loop still
// counts a file that appears during the final sleep.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 2000 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return std::filesystem::exists(path);
}

TEST(ProcessBuiltins, ExecuteProcessPassesArgumentsWithoutAShell) {
  TempDir t;
  const std::string marker = t / "marker";
  // Unquoted blanks separate arguments, so "$(touch" and the marker path with ")" arrive as two. A
  // shell reading this line would run touch and create the marker, whose absence is checked at the
  // end.
  const std::string line = "\"" + ProbeProgram() + "\" args \"" + (t / "got") +
                           "\" \"with blanks\" \"\\\"quoted\\\"\" $(touch " + marker + ") ;touch|" + marker;
  const auto result = Call("ExecuteProcess", {line, 42, 1, test::Map({{"Desktop", DataValue("WinSta0\\Default")}})});
  EXPECT_EQ(Field(result, "Error"), "");
  EXPECT_EQ(ExitCode(result), 0);
  EXPECT_EQ(test::RecordedArguments(t / "got"),
            (std::vector<std::string>{"with blanks", "\"quoted\"", "$(touch", marker + ")", ";touch|" + marker}));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// A program that cannot be started reports ExitCode 0 as well, so only the Error field tells
// failure from success.
TEST(ProcessBuiltins, ExitCodesErrorsAndNonBlockingRuns) {
  const auto missing = Call("ExecuteProcess", {"tovra-no-such-program arg", 1, 1, test::Map({})});
  EXPECT_EQ(Field(missing, "Error"), ErrorText(ENOENT));
  EXPECT_EQ(ExitCode(missing), 0);

  const auto three = Call("ShellExecuteEx", {"sh", "-c \"exit 3\"", "", 1, 1});
  EXPECT_EQ(Field(three, "Error"), "");
  EXPECT_EQ(ExitCode(three), 3);
  const auto verb = Call("ShellExecuteEx", {"sh", "", "print", 1, 1});
  EXPECT_EQ(Field(verb, "Error"), ErrorText(ENOTSUP));

  TempDir t;
  // The 0 in third place asks not to wait, so ExitCode is 0 while the child still runs. Its short
  // sleep leaves time to see that "late" does not exist yet.
  const auto detached = Call("ExecuteProcess", {"sh -c \"sleep 0.2; touch " + (t / "late") + "\"", 1, 0, test::Map({})});
  EXPECT_EQ(ExitCode(detached), 0);
  EXPECT_FALSE(std::filesystem::exists(t / "late"));
  EXPECT_TRUE(WaitForFile(t / "late"));

  EXPECT_EQ(AsInt(Call("System", {"exit 5"})), 5);
  EXPECT_EQ(AsInt(Call("System", {"echo $((2+3)) > '" + (t / "sum") + "'"})), 0);
  EXPECT_EQ(ReadText(t / "sum"), "5\n");

  // ShellExecute and ShellExecuteBlocking answer whether the program started, not how it ended:
  // the child that exits with 9 still gives 1. ShellExecute does not wait, so its file has to be
  // polled for.
  EXPECT_EQ(AsInt(Call("ShellExecute", {ProbeProgram(), "args \"" + (t / "se") + "\" x", "", 42})), 1);
  EXPECT_TRUE(WaitForFile(t / "se"));
  EXPECT_EQ(AsInt(Call("ShellExecuteBlocking", {"sh", "-c \"exit 9\"", "open", 1})), 1);
  EXPECT_EQ(AsInt(Call("ShellExecute", {t / "missing", "", "", 1})), 0);
  EXPECT_EQ(Call("ShellExecuteEx", {"sh", "", "", 1, test::Map({})}), nullptr);
}

// A stop from another thread must end a wait already in progress, and waits begun afterwards too.
// The stopped ExecuteProcess leaves exit code 0, whereas the stopped System answers -1.
TEST(ProcessBuiltins, AStoppedRunStopsWaiting) {
  std::atomic<bool> stop{false};
  RunStopBinding binding(&stop);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The flag is set before the wake-up; in the other order a waiter could wake, find it still
    // false and go back to waiting.
    stop = true;
    WakeStoppedRuns();
  });
  // A wait that ran to the child's end would see its exit code 7.
  const auto result = Call("ExecuteProcess", {"sh -c \"sleep 5; exit 7\"", 1, 1, test::Map({})});
  stopper.join();
  EXPECT_EQ(ExitCode(result), 0);
  // Once stopped, waits end at once.
  EXPECT_EQ(Call("Sleep", {DataValue(static_cast<std::int64_t>(0xFFFFFFFF))}), nullptr);
  EXPECT_EQ(AsInt(Call("System", {"exec >/dev/null 2>&1; sleep 5; exit 7"})), -1);
}

TEST(SystemBuiltins, RandomNumbers) {
  SeedRandom(1);
  EXPECT_EQ(NextRandom(), 41);
  EXPECT_EQ(NextRandom(), 18467);
  EXPECT_EQ(NextRandom(), 6334);
  // Bounds below 2 leave 0 as the only answer, and a zero bound must not reach the remainder
  // operation.
  for (std::int64_t bound : {0, 1, -5}) EXPECT_EQ(AsInt(Call("Random", {bound})), 0) << bound;
  for (int i = 0; i < 50; ++i) {
    // This bound lies above the largest signed 32-bit number, so it must be handled in 64 bits.
    const std::int64_t r = AsInt(Call("Random", {DataValue(static_cast<std::int64_t>(4294967295))}));
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 4294967295);
    const std::int64_t small = AsInt(Call("Random", {7}));
    EXPECT_GE(small, 0);
    EXPECT_LT(small, 7);
  }
  // Five draws, 15 bits each, folded into 64 bits.
  SeedRandom(1);
  std::uint64_t v = 0;
  // Five draws make 75 bits, so the highest are lost by unsigned wrap-around. The first draw is
  // moved up by 60 bits, and only its low 4 remain: 41 leaves 9.
  for (int i = 0; i < 5; ++i) v = v * 32768 + static_cast<std::uint64_t>(NextRandom());
  // Seeding again makes the built-in use the same five draws. The remainder is taken unsigned,
  // before the cast, as v can exceed the signed range.
  SeedRandom(1);
  EXPECT_EQ(AsInt(Call("Random", {1000003})), static_cast<std::int64_t>(v % 1000003));
}

TEST(SystemBuiltins, FactsAboutTheProcessAndMachine) {
  // The value holds "=" itself, so the name must end at the first "=" only.
  setenv("TOVRA_TEST_VARIABLE", "a=b=c", 1);
  const auto env = Call("GetEnvironment", {});
  EXPECT_EQ(Field(env, "TOVRA_TEST_VARIABLE"), "a=b=c");
  // This is the file name of the test program, so renaming its build target breaks the check.
  EXPECT_EQ(std::filesystem::path(AsString(Call("GetApplicationName", {}))).filename(),
            "script_builtin_tests");
  const std::string name = AsString(Call("GetComputerName", {}));
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  const auto os = Call("GetOSInfo", {});
  EXPECT_EQ(Field(os, "Platform"), "Unknown");
  DataValue major;
  EXPECT_TRUE(os->GetValueAt("MajorVersion", major));
  EXPECT_EQ(major.GetBasicType(), bt_int);
  for (const char* log : {"LogNormal", "LogError", "LogDebug"}) EXPECT_EQ(Call(log, {"text"}), nullptr) << log;
}

// ExecuteProcess blocks until the child ends, so it runs on a thread of its own while this one
// sets the event. The child's exit code 0 shows that it was woken.
TEST(EventBuiltins, SetEventWakesAChildHoldingTheEvent) {
  test::StationHome station;
  EXPECT_EQ(AsInt(Call("SetEvent", {"NoSuchEvent"})), 0);
  const std::string ready = station.folder() / "ready";
  std::promise<std::int64_t> code;
  std::thread child([&] {
    const std::string line = "\"" + ProbeProgram() + "\" event ScriptEvent \"" + ready + "\"";
    code.set_value(ExitCode(Call("ExecuteProcess", {line, 1, 1, test::Map({})})));
  });
  ASSERT_TRUE(WaitForFile(ready));
  EXPECT_EQ(AsInt(Call("SetEvent", {"ScriptEvent"})), 1);
  EXPECT_EQ(code.get_future().get(), 0);
  child.join();
}

TEST(MessageBuiltins, PostedAndSentMessagesReachAWindowOfAnotherThread) {
  test::StationHome station;
  std::promise<void> ready;
  std::promise<WindowMessage> posted;
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    // The answer depends on both parameters, so a correct reply shows that they arrived in order:
    // 20 * 2 + 2 = 42.
    auto window = MessageWindow::Create("TovraClass", "Tovra Title",
                                        [](const WindowMessage& m) { return m.wparam * 2 + m.lparam; });
    ready.set_value();
    WindowMessage m;
    bool first = true;
    // The timeout of 20 lets the loop look at stop again even when no message comes.
    while (!stop)
      if (window->GetMessage(m, 20) && first) {
        // A promise can be set only once, and later messages such as the broadcast may arrive here
        // too, hence the guard by first.
        posted.set_value(m);
        first = false;
      }
  });
  ready.get_future().wait();

  EXPECT_EQ(AsInt(Call("SendMessage", {"TovraClass", "Tovra Title", 0x400, 20, 2})), 42);
  EXPECT_EQ(AsInt(Call("PostMessage", {"TovraClass", "Tovra Title", "WM_TOVRA_TEST", 1, 2})), 1);
  const WindowMessage m = posted.get_future().get();
  // The names differ only in case, so registration must treat them as one message.
  EXPECT_EQ(m.message, RegisterWindowMessage("wm_tovra_test"));
  EXPECT_EQ(m.wparam, 1u);
  // Empty class and title leave the choice of window open. The parameter is cut to its low 32
  // bits, so 0x100000003 becomes 3 and the window answers 6.
  EXPECT_EQ(AsInt(Call("SendMessage", {"", "", 0x400, DataValue(static_cast<std::int64_t>(0x100000003)), 0})), 6);

  // Class and title must both fit: a known class with another title is a miss as well.
  const struct {
    const char* cls;
    const char* title;
  } misses[] = {{"TovraClass", "Other Title"}, {"NoClass", ""}};
  for (const auto& c : misses) {
    EXPECT_EQ(AsInt(Call("PostMessage", {c.cls, c.title, 0x400, 0, 0})), 0) << c.cls;
    EXPECT_EQ(AsInt(Call("SendMessage", {c.cls, c.title, 0x400, 0, 0})), -1) << c.cls;
  }
  EXPECT_EQ(AsInt(Call("PostMessage", {"", "", test::Map({}), 0, 0})), 0);
  EXPECT_EQ(AsInt(Call("SendMessage", {"", "", test::Map({}), 0, 0})), -1);
  EXPECT_EQ(AsInt(Call("BroadcastRegisteredMessage", {"WM_TOVRA_SCRIPTFOLDERS_REFRESH"})), 1);
  EXPECT_EQ(AsInt(Call("BroadcastRegisteredMessage", {""})), 0);
  EXPECT_EQ(AsInt(Call("PostThreadMessage", {DataValue(static_cast<std::int64_t>(CurrentThreadId())), 0x400, 0, 0})), 0);
  // The owner loops until this is set, so joining first would never return.
  stop = true;
  owner.join();
}

}  // namespace
}  // namespace tovra
