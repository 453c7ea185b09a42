/*
 * Exercises waits on in-process events and on events found by name. WaitAny answers the index of a
 * signalled event or kWaitTimeout, and WaitOrKilled takes one event and answers 1 when a kill flag
 * or stop check ends the wait. The named-event tests build a StationHome before they touch a name.
 * A zero timeout polls without blocking, while kInfinite is kept for cases where another thread
 * supplies the wake. The stop-check test changes state outside its own body and puts it back
 * before it ends.
 */
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/tests/probe.h"
#include "platform/wait.h"
#include "test_support/station_home.h"

namespace {

using tovra::test::StationHome;

TEST(Wait, AnswersTheLowestSignalledIndexAndConsumesAutoReset) {
  tovra::Event manual(true), automatic(false), other(false);
  EXPECT_EQ(tovra::WaitAny({&manual, &automatic}, 0), tovra::kWaitTimeout);
  automatic.Set();
  other.Set();
  // The null entry keeps its slot, so automatic is answered as 2 and not 1. The event other, at
  // index 3, is signalled too but keeps its signal, because a wait consumes only the event it
  // answers.
  EXPECT_EQ(tovra::WaitAny({nullptr, &manual, &automatic, &other}, 0), 2);
  EXPECT_FALSE(automatic.IsSet());
  manual.Set();
  EXPECT_EQ(tovra::WaitAny({&manual, &other}, 0), 0);
  EXPECT_EQ(tovra::WaitAny({&manual, &other}, 0), 0);  // stays set
  manual.Reset();
  // The signal given to other at the start is still pending, since each earlier wait was satisfied
  // by a lower index.
  EXPECT_EQ(tovra::WaitAny({&manual, &other}, 0), 1);
}

TEST(Wait, AnotherThreadWakesAnUnlimitedWait) {
  tovra::Event e(false);
  // The set may come before or after the wait begins. An auto-reset event holds its signal until a
  // wait takes it, so both orders end the wait.
  std::thread setter([&] { e.Set(); });
  EXPECT_EQ(tovra::WaitAny({&e}, tovra::kInfinite), 0);
  setter.join();
}

TEST(Wait, TheThreadsKillFlagEndsAWait) {
  tovra::Event never(false);
  tovra::KillFlag kill(true);
  // WaitOrKilled is not handed the flag; it finds the one made current here. The flag is declared
  // before the scope and so outlives it.
  tovra::ScopedKillFlag scope(&kill);
  EXPECT_EQ(tovra::CurrentKillFlag(), &kill);
  std::thread killer([&] { kill.Set(); });
  // Index 1 is one past the single event. That event is never set, so the flag alone can end this
  // wait.
  EXPECT_EQ(tovra::WaitOrKilled(&never, tovra::kInfinite), 1);
  killer.join();
}

TEST(NamedEvents, SetByNameWakesTheHolder) {
  StationHome station;
  EXPECT_FALSE(tovra::SetNamedEvent("NobodyMadeThis"));
  auto event = tovra::NamedEvent::Create("ZQ_EVENT_Test", false);
  ASSERT_TRUE(event);
  // The prefix is dropped, so both spellings give the same object. The existing event also keeps
  // its own kind: this call asks for manual reset, yet the waits below still consume the signal.
  EXPECT_EQ(tovra::NamedEvent::Create("Global\\ZQ_EVENT_Test", true), event);
  struct stat st;
  ASSERT_EQ(stat(tovra::NamedEventPath("ZQ_EVENT_Test").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the station user's alone (run_folder_test.cpp has the group's)

  EXPECT_EQ(tovra::WaitAny({event.get()}, 0), tovra::kWaitTimeout);
  EXPECT_TRUE(tovra::SetNamedEvent("ZQ_EVENT_Test"));
  EXPECT_TRUE(tovra::SetNamedEvent("Global\\ZQ_EVENT_Test"));
  EXPECT_EQ(tovra::WaitAny({event.get()}, 0), 0);
  EXPECT_EQ(tovra::WaitAny({event.get()}, 0), tovra::kWaitTimeout);  // both sets taken by one wait

  // With the holder's reference gone the name no longer leads to an event, and setting it fails as
  // it does for a name nobody made.
  event.reset();
  EXPECT_FALSE(tovra::SetNamedEvent("ZQ_EVENT_Test"));
}

TEST(NamedEvents, ManualResetStaysSetUntilReset) {
  StationHome station;
  // The third argument creates the event already signalled, so the first wait succeeds without a
  // set.
  auto event = tovra::NamedEvent::Create("Manual", true, true);
  ASSERT_TRUE(event);
  EXPECT_EQ(tovra::WaitAny({event.get()}, 0), 0);
  EXPECT_EQ(tovra::WaitAny({event.get()}, 0), 0);
  event->Reset();
  EXPECT_EQ(tovra::WaitAny({event.get()}, 0), tovra::kWaitTimeout);
}

TEST(NamedEvents, EveryWatcherOfTheProcessSeesEachSignal) {
  StationHome station;
  auto event = tovra::NamedEvent::Create("ZQ_EVENT_Watched", false);
  ASSERT_TRUE(event);
  const std::uint64_t first = event->Signals();  // two watchers, each with the count it last saw
  std::uint64_t second = first;
  EXPECT_EQ(event->Signals(), first);  // nothing came
  EXPECT_TRUE(tovra::SetNamedEvent("ZQ_EVENT_Watched"));
  EXPECT_TRUE(tovra::SetNamedEvent("ZQ_EVENT_Watched"));
  const std::uint64_t now = event->Signals();
  // Reading the count also takes the pending signal. Two sets before one read raise it by one, not
  // two.
  EXPECT_EQ(now, first + 1);  // both sets taken at once, as one wait takes them
  // Taking the signal for one watcher hides nothing from another: each compares the running count
  // with its own last value instead of competing for the signal.
  EXPECT_NE(event->Signals(), second);  // the other watcher sees the signal too
  second = event->Signals();
  EXPECT_EQ(tovra::WaitAny({event.get()}, 0), tovra::kWaitTimeout);  // taken
  EXPECT_TRUE(tovra::SetNamedEvent("ZQ_EVENT_Watched"));
  EXPECT_EQ(tovra::WaitAny({event.get()}, 0), 0);
  EXPECT_EQ(event->Signals(), second + 1);  // a wait that takes the signal counts it
}

TEST(NamedEvents, NamesThatLeaveTheFolderAreRefused) {
  StationHome station;
  // The last name is empty once its prefix is dropped, so it is refused like the first. Creating
  // and setting must refuse the same names.
  for (const char* name : {"", "..", "a/b", "../escape", "a\\b", "Global\\"}) {
    EXPECT_EQ(tovra::NamedEvent::Create(name, false), nullptr) << name;
    EXPECT_FALSE(tovra::SetNamedEvent(name)) << name;
  }
}

TEST(NamedEvents, AnotherProcessHoldsTheEvent) {
  StationHome station;
  const std::string ready = station.folder() / "ready";
  auto child = tovra::ChildProcess::Spawn({tovra::test::ProbeProgram(), "event", "ChildEvent", ready}, {});
  ASSERT_TRUE(child);
  // The loop also ends when the child exits early, so a child that fails to start its work fails
  // the assertion below instead of hanging the test.
  while (!child->Wait(10) && !std::filesystem::exists(ready)) {
  }
  ASSERT_TRUE(std::filesystem::exists(ready));
  tovra::NamedObjectError error;
  EXPECT_EQ(tovra::NamedEvent::Create("ChildEvent", false, false, &error), nullptr);  // the child's, not ours to take
  EXPECT_EQ(error.fault, tovra::NamedObjectFault::kHeld);
  EXPECT_TRUE(tovra::SetNamedEvent("ChildEvent"));
  ASSERT_TRUE(child->Wait());
  EXPECT_EQ(child->ExitCode(), 0u);
  EXPECT_FALSE(tovra::SetNamedEvent("ChildEvent"));  // its holder is gone
}

}  // namespace

namespace {

// Atomic because the stopper thread writes it while the waiting thread reads it through the check.
std::atomic<bool> outside_stop{false};
bool OutsideStop() { return outside_stop.load(); }

TEST(Wait, AStopKeptElsewhereEndsAWaitOnceWoken) {
  tovra::Event never(false);
  tovra::SetStopCheck(&OutsideStop);
  std::thread stopper([] {
    // The flag must be raised before the wake. A waiter woken first could find the check still
    // false and go back to an unlimited sleep.
    outside_stop = true;
    tovra::WakeAllWaits();
  });
  EXPECT_EQ(tovra::WaitOrKilled(&never, tovra::kInfinite), 1);
  stopper.join();
  EXPECT_EQ(tovra::WaitOrKilled(&never, tovra::kInfinite), 1);  // already stopped: at once
  outside_stop = false;
  // A stop is not remembered: once the check answers false again, the wait times out normally.
  EXPECT_EQ(tovra::WaitOrKilled(&never, 0), tovra::kWaitTimeout);
  // The check would otherwise stay installed for later tests in the same process.
  tovra::SetStopCheck(nullptr);
}

}  // namespace
