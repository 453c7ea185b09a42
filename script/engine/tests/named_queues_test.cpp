#include "script/engine/named_queues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tovra {
namespace {

using namespace std::chrono_literals;

// Distinct member keys, as contexts would be.
int a, b, c, d;

// Starts an Acquire on another thread and checks that it is still waiting.
std::future<bool> AcquireLater(NamedQueues& queues, const void* member, uint32_t timeout = NamedQueues::kForever) {
  auto result = std::async(std::launch::async, [&queues, member, timeout] { return queues.Acquire("q", timeout, 1, member); });
  EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
  return result;
}

TEST(NamedQueuesTest, MaxTwoAdmitsTwoAndPassesAFreedPlaceToTheFirstWaiter) {
  NamedQueues queues;
  EXPECT_TRUE(queues.Acquire("q", 0, 2, &a));
  EXPECT_TRUE(queues.Acquire("q", 0, 2, &b));
  auto third = AcquireLater(queues, &c);
  auto fourth = AcquireLater(queues, &d);
  EXPECT_TRUE(queues.Leave("q", &a));
  EXPECT_TRUE(third.get());
  EXPECT_EQ(fourth.wait_for(50ms), std::future_status::timeout);
  queues.LeaveAll(&b);  // a context ending its run passes the place on
  EXPECT_TRUE(fourth.get());
}

TEST(NamedQueuesTest, MembershipRulesAndTheFirstMaxHolds) {
  NamedQueues queues;
  EXPECT_TRUE(queues.Acquire("q", 0, 0, &a));  // 0 counts as 1
  EXPECT_TRUE(queues.Acquire("q", 0, 5, &a));  // already a member
  EXPECT_FALSE(queues.Acquire("q", 0, 5, &b));  // the queue keeps max 1
  EXPECT_FALSE(queues.Leave("q", &b));          // the timed-out waiter left
  EXPECT_FALSE(queues.Leave("Q", &a));          // names are case-sensitive
  EXPECT_TRUE(queues.Leave("q", &a));
  EXPECT_FALSE(queues.Leave("q", &a));
  EXPECT_TRUE(queues.Acquire("q", 0, 2, &b));  // a new queue with max 2
  EXPECT_TRUE(queues.Acquire("q", 0, 1, &c));
}

TEST(NamedQueuesTest, WaiterWhoseTimeRunsOutLeavesTheQueue) {
  NamedQueues queues;
  ASSERT_TRUE(queues.Acquire("q", 0, 1, &a));
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(queues.Acquire("q", 100, 1, &b));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 100ms);
  auto later = AcquireLater(queues, &c);
  EXPECT_TRUE(queues.Leave("q", &a));
  EXPECT_TRUE(later.get());  // b is gone, so c is next
}

TEST(NamedQueuesTest, StopEndsWaitsNowAndLater) {
  NamedQueues queues;
  ASSERT_TRUE(queues.Acquire("q", 0, 1, &a));
  auto waiting = AcquireLater(queues, &b);
  queues.Stop();
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(queues.Acquire("other", 0, 1, &c));
}

}  // namespace
}  // namespace tovra
