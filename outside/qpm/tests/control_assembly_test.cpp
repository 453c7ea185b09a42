#include "outside/qpm/control_assembly.h"

#include <gtest/gtest.h>
#include <string>

using namespace tovra::qpm;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The fragments of a message as datagrams read back (the bytes kept alive).
struct Fragments {
  Fragments(SendingKey key, const Bytes& message, std::uint32_t size) : raw(ControlDatagrams(2, key, message, size)) {
    for (const Bytes& r : raw) read.push_back(*ReadDatagram(r));
  }
  std::vector<Bytes> raw;
  std::vector<Datagram> read;
};

TEST(ControlAssembly, AMessageIsWholeOnceEveryFragmentCameInAnyOrderAndRepeats) {
  ControlAssembly a;
  Fragments f({1, 1}, B("abcdefghij"), 4);
  EXPECT_FALSE(a.Add(f.read[2]));
  EXPECT_FALSE(a.Add(f.read[2]));
  EXPECT_FALSE(a.Add(f.read[0]));
  EXPECT_EQ(a.Partial(), 1u);
  EXPECT_EQ(a.Bytes(), 10u);
  const auto whole = a.Add(f.read[1]);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, B("abcdefghij"));
  EXPECT_EQ(a.Partial(), 0u);
  EXPECT_EQ(a.Bytes(), 0u);

  // A one-fragment message is whole at once.
  Fragments one({1, 2}, B("x"), 100);
  EXPECT_TRUE(a.Add(one.read[0]));
}

TEST(ControlAssembly, FragmentsThatDisagreeStartTheMessageAgain) {
  ControlAssembly a;
  Fragments fours({1, 1}, B("abcdefghij"), 4);
  Fragments fives({1, 1}, B("ABCDEFGHIJ"), 5);
  EXPECT_FALSE(a.Add(fours.read[0]));
  EXPECT_FALSE(a.Add(fives.read[0]));  // another fragment size: from the start
  EXPECT_FALSE(a.Add(fours.read[1]));  // and again
  EXPECT_FALSE(a.Add(fives.read[1]));
  const auto whole = a.Add(fives.read[0]);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, B("ABCDEFGHIJ"));
}

TEST(ControlAssembly, PartialMessagesAreBoundedAndTheOldestGoesFirst) {
  ControlAssembly a;
  std::vector<Fragments> many;
  for (std::uint32_t i = 0; i <= ControlAssembly::kMaxPartial; ++i) many.emplace_back(SendingKey{i, 0}, B("abcd"), 2);
  for (const Fragments& f : many) a.Add(f.read[0]);
  EXPECT_EQ(a.Partial(), ControlAssembly::kMaxPartial);
  EXPECT_FALSE(a.Add(many[0].read[1]));  // the oldest was given up: it needs its first half again
  EXPECT_TRUE(a.Add(many[2].read[1]));

  // Memory: large messages push the older ones out before they are made.
  ControlAssembly big;
  const std::uint32_t large = kMaxControlMessage;
  std::vector<Bytes> raw;
  for (std::uint32_t i = 0; i < 5; ++i) {
    raw.push_back(ControlDatagrams(2, {100 + i, 0}, Bytes(large, 'z'), 60000)[0]);
    big.Add(*ReadDatagram(raw.back()));
    EXPECT_LE(big.Bytes(), ControlAssembly::kMaxBytes);
  }
  EXPECT_EQ(big.Partial(), ControlAssembly::kMaxBytes / large);
  big.Forget({104, 0});
  EXPECT_EQ(big.Partial(), ControlAssembly::kMaxBytes / large - 1);
}

}  // namespace
