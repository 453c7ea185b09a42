/*
 * Checks the limiter that decides whether a log line for a cause and sender may be written. Admit
 * gives a verdict with the number of lines left out before it, and Flush reports counts that no
 * later line has told. Times are passed in by the tests, so minutes go by without sleeping.
 */
#include "platform/line_limit.h"

#include <gtest/gtest.h>

#include <map>

using tovra::LineLimit;

namespace {

using namespace std::chrono_literals;

TEST(LineLimit, OneSenderWritesOneLineOfACauseAMinuteAndTheNextTellsWhatWasLeftOut) {
  LineLimit limit;
  const auto t0 = LineLimit::Clock::time_point{} + 1000s;
  int written = 0;
  // The calls span 0 to 4999 milliseconds, inside one minute: the first is written and the other
  // 4999 are counted.
  for (int i = 0; i < 5000; ++i) written += limit.Admit("fragment too small", 7, t0 + std::chrono::milliseconds(i)).write;
  EXPECT_EQ(written, 1);
  // Another cause of the same sender has a line of its own.
  EXPECT_TRUE(limit.Admit("data too short", 7, t0 + 1s).write);
  const LineLimit::Verdict next = limit.Admit("fragment too small", 7, t0 + 61s);
  EXPECT_TRUE(next.write);
  EXPECT_EQ(next.left_out, 4999u);
  // The count starts again once a written line has told it.
  EXPECT_EQ(limit.Admit("fragment too small", 7, t0 + 62s).left_out, 0u);
}

TEST(LineLimit, ManySendersOfOneCauseWriteABoundedNumberOfLinesAMinute) {
  LineLimit limit;
  const auto t0 = LineLimit::Clock::time_point{} + 1000s;
  std::map<int, int> per_minute;
  for (std::uint64_t sender = 0; sender < 100000; ++sender) {
    // Each sender appears once, so a limit per sender would never hold anything back and only the
    // bound per cause can. 100000 senders at 3 milliseconds each fill 300 seconds, giving minutes
    // 0 to 4.
    const auto at = t0 + std::chrono::milliseconds(sender * 3);  // five minutes of new senders
    if (limit.Admit("unknown transmission", sender, at).write) ++per_minute[static_cast<int>((at - t0) / 60s)];
  }
  ASSERT_EQ(per_minute.size(), 5u);
  for (const auto& [minute, lines] : per_minute) EXPECT_LE(lines, static_cast<int>(2 * LineLimit::kPerCause)) << minute;
}

TEST(LineLimit, FlushTellsTheCountOfACauseThatFellSilent) {
  LineLimit limit;
  const auto t0 = LineLimit::Clock::time_point{} + 1000s;
  for (int i = 0; i < 30; ++i) limit.Admit("short data", 1, t0 + std::chrono::seconds(i));
  std::map<std::string, std::uint64_t> told;
  // Adding instead of assigning makes a second telling visible: it would give 58 instead of 29.
  auto note = [&](const std::string& cause, std::uint64_t n) { told[cause] += n; };
  limit.Flush(note, t0 + 30s);
  EXPECT_TRUE(told.empty());  // its minute is not over
  limit.Flush(note, t0 + 61s);
  EXPECT_EQ(told["short data"], 29u);
  limit.Flush(note, t0 + 200s);
  EXPECT_EQ(told["short data"], 29u);  // told once
}

TEST(LineLimit, CausesAreBoundedAndTheOneSilentLongestIsForgotten) {
  LineLimit limit;
  const auto t0 = LineLimit::Clock::time_point{} + 1000s;
  // The loop runs one past the maximum, so the last cause needs a place and takes that of cause 0,
  // the oldest by a millisecond.
  for (std::size_t i = 0; i <= LineLimit::kMaxCauses; ++i) {
    EXPECT_TRUE(limit.Admit("cause " + std::to_string(i), 1, t0 + std::chrono::milliseconds(i)).write);
  }
  // Cause 0 was forgotten: it writes again within its minute; the newest does not.
  EXPECT_TRUE(limit.Admit("cause 0", 1, t0 + 1s).write);
  // Bringing cause 0 back pushes out another old cause, not the newest, whose minute still runs.
  EXPECT_FALSE(limit.Admit("cause " + std::to_string(LineLimit::kMaxCauses), 1, t0 + 1s).write);
}

}  // namespace
