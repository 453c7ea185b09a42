#include "outside/qpm/control_assembly.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <malloc.h>
#include <random>
#include <string>

using namespace tovra::qpm;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The fragments of a message as datagrams read back (the bytes kept alive),
// with their digest or as an old sender (version 1) writes them.
struct Fragments {
  Fragments(SendingKey key, const Bytes& message, std::uint32_t size, bool digested = true)
      : raw(ControlDatagrams(2, key, message, size)) {
    for (Bytes& r : raw) {
      if (!digested) {
        r[4] = kWireVersion;
        r.erase(r.begin() + kHeaderSize + kControlFragmentHeaderV1, r.begin() + kHeaderSize + kControlFragmentHeader);
      }
    }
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
  EXPECT_EQ(a.Bytes(), 6u + 2 * ControlAssembly::kFragmentCost);  // what came, not what the message claims
  const auto whole = a.Add(f.read[1]);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, B("abcdefghij"));
  EXPECT_EQ(a.Partial(), 0u);
  EXPECT_EQ(a.Bytes(), 0u);

  // A one-fragment message is whole at once.
  Fragments one({1, 2}, B("x"), 100);
  EXPECT_TRUE(a.Add(one.read[0]));
}

TEST(ControlAssembly, AnOldSendersFragmentsThatDisagreeStartTheMessageAgain) {
  ControlAssembly a;
  Fragments fours({1, 1}, B("abcdefghij"), 4, false);
  Fragments fives({1, 1}, B("ABCDEFGHIJ"), 5, false);
  EXPECT_FALSE(a.Add(fours.read[0]));
  EXPECT_FALSE(a.Add(fives.read[0]));  // another fragment size: from the start
  EXPECT_FALSE(a.Add(fours.read[1]));  // and again
  EXPECT_FALSE(a.Add(fives.read[1]));
  const auto whole = a.Add(fives.read[0]);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, B("ABCDEFGHIJ"));
}

TEST(ControlAssembly, FragmentsOfTwoSendingsBuildOneMessageAndTheNextSendingHasItAtOnce) {
  const Bytes message = B("the control message of transmission 7");
  Fragments first({7, 1}, message, 4), second({7, 2}, message, 4), third({7, 3}, message, 4);
  ControlAssembly a;
  // The first sending brings the even fragments, the second the odd ones.
  ASSERT_EQ(first.read.size() % 2, 0u);
  for (std::size_t i = 0; i < first.read.size(); i += 2) EXPECT_FALSE(a.Add(first.read[i]));
  for (std::size_t i = 1; i + 2 < second.read.size(); i += 2) EXPECT_FALSE(a.Add(second.read[i]));
  const auto whole = a.Add(second.read.back());
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, message);
  EXPECT_EQ(a.Partial(), 0u);
  // Kept: the third sending's first fragment that comes is enough.
  EXPECT_EQ(a.Kept(), 1u);
  const auto again = a.Add(third.read[5]);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, message);

  // An old sender's fragments name no message: each sending needs its own.
  Fragments old_first({8, 1}, message, 4, false), old_second({8, 2}, message, 4, false);
  ControlAssembly b;
  for (std::size_t i = 0; i < old_first.read.size(); i += 2) b.Add(old_first.read[i]);
  for (std::size_t i = 1; i < old_second.read.size(); i += 2) EXPECT_FALSE(b.Add(old_second.read[i]));
  EXPECT_EQ(b.Kept(), 0u);
}

TEST(ControlAssembly, AMessageIsWholeExactlyWhenTheSendingsTogetherBroughtEveryFragment) {
  // Each sending brings every fragment once, in its own order, and loses
  // each with the row's probability; the seed fixes which.
  const struct {
    std::size_t fragments;
    double loss;
    std::uint64_t seed;
  } rows[] = {
      {1, 0.5, 1}, {2, 0.1, 2}, {37, 0.3, 3}, {100, 0.1, 4}, {100, 0.1, 5}, {500, 0.1, 6}, {500, 0.5, 7},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.fragments << " fragments, loss " << row.loss << ", seed " << row.seed);
    std::mt19937_64 random(row.seed);
    Bytes message(row.fragments * 16 - 3);
    for (std::uint8_t& b : message) b = static_cast<std::uint8_t>(random());
    ControlAssembly a;
    std::vector<bool> came(row.fragments, false);
    std::size_t missing = row.fragments;
    std::optional<Bytes> whole;
    for (std::uint32_t sending = 1; !whole && sending <= 100; ++sending) {
      Fragments f({9, sending}, message, 16);
      ASSERT_EQ(f.read.size(), row.fragments);
      std::vector<std::size_t> order(row.fragments);
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), random);
      for (const std::size_t i : order) {
        if (std::uniform_real_distribution<double>(0, 1)(random) < row.loss) continue;
        if (!came[i]) --missing;
        came[i] = true;
        whole = a.Add(f.read[i]);
        ASSERT_EQ(whole.has_value(), missing == 0) << "fragment " << i << " of sending " << sending;
        if (whole) break;
      }
    }
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, message);
  }
}

TEST(ControlAssembly, AConflictingFragmentGivesTheMessageUpUntilItsFragmentsComeAgain) {
  const Bytes message = B("abcdefghijkl");
  Fragments f({3, 1}, message, 4);
  Bytes forged = f.raw[1];
  forged.back() ^= 0xFF;  // the same message named, other bytes
  const Datagram bad = *ReadDatagram(forged);

  ControlAssembly a;
  EXPECT_FALSE(a.Add(bad));
  EXPECT_FALSE(a.Add(f.read[0]));
  EXPECT_FALSE(a.Add(f.read[1]));  // a repeat of a held fragment changes nothing
  EXPECT_FALSE(a.Add(f.read[2]));  // every fragment held, but not the digest's bytes
  EXPECT_EQ(a.Partial(), 0u);
  EXPECT_EQ(a.Kept(), 0u);
  EXPECT_FALSE(a.Add(f.read[0]));
  EXPECT_FALSE(a.Add(f.read[1]));
  const auto whole = a.Add(f.read[2]);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, message);
  // A kept message is not handed out for a fragment that disagrees with it.
  EXPECT_FALSE(a.Add(bad));
  EXPECT_TRUE(a.Add(f.read[1]));

  // Another message of the same transmission is a message of its own.
  Fragments other({3, 2}, B("ABCDEFGHIJKL"), 4);
  ControlAssembly b;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(b.Add(f.read[i]));
    EXPECT_FALSE(b.Add(other.read[i]));
  }
  EXPECT_EQ(b.Add(other.read[2]), B("ABCDEFGHIJKL"));
  EXPECT_EQ(b.Add(f.read[2]), message);
}

TEST(ControlAssembly, KeptMessagesAreBoundedInCountAndBytes) {
  ControlAssembly a;
  for (std::uint32_t i = 0; i <= ControlAssembly::kMaxKept; ++i) {
    Fragments f({i, 0}, B("abcd"), 2);
    EXPECT_FALSE(a.Add(f.read[0]));
    EXPECT_TRUE(a.Add(f.read[1]));
  }
  EXPECT_EQ(a.Kept(), ControlAssembly::kMaxKept);
  // The oldest went: a later sending of it needs every fragment again; the
  // newest stays: one fragment is enough.
  Fragments gone({0, 1}, B("abcd"), 2), newest({ControlAssembly::kMaxKept, 1}, B("abcd"), 2);
  EXPECT_FALSE(a.Add(gone.read[0]));
  EXPECT_TRUE(a.Add(newest.read[0]));

  // Bytes: each message as large as one may be; the oldest go first.
  ControlAssembly big;
  const std::uint32_t large = kMaxControlMessage;
  for (std::uint32_t i = 0; i < 4; ++i) {
    Fragments f({200 + i, 0}, Bytes(large, static_cast<std::uint8_t>('a' + i)), 60000);
    std::optional<Bytes> whole;
    for (const Datagram& d : f.read) whole = big.Add(d);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), large);
    EXPECT_LE(big.KeptBytes(), ControlAssembly::kMaxKeptBytes);
  }
  EXPECT_EQ(big.Kept(), ControlAssembly::kMaxKeptBytes / large);
  Fragments last({203, 1}, Bytes(large, 'd'), 60000), first({200, 1}, Bytes(large, 'a'), 60000);
  EXPECT_TRUE(big.Add(last.read[0]));
  EXPECT_FALSE(big.Add(first.read[0]));
}

TEST(ControlAssembly, PartialMessagesAreBoundedAndTheOldestGoesFirst) {
  ControlAssembly a;
  std::vector<Fragments> many;
  for (std::uint32_t i = 0; i <= ControlAssembly::kMaxPartial; ++i) many.emplace_back(SendingKey{i, 0}, B("abcd"), 2);
  for (const Fragments& f : many) a.Add(f.read[0]);
  EXPECT_EQ(a.Partial(), ControlAssembly::kMaxPartial);
  EXPECT_FALSE(a.Add(many[0].read[1]));  // the oldest was given up: it needs its first half again
  EXPECT_TRUE(a.Add(many[2].read[1]));

  // Memory: the fragments of large messages push the older messages out.
  ControlAssembly big;
  const std::uint32_t large = kMaxControlMessage;
  std::vector<Fragments> messages;
  for (std::uint32_t i = 0; i < 10; ++i) messages.emplace_back(SendingKey{100 + i, 0}, Bytes(large, 'z'), 60000);
  // Each message's first half, one after the other: together more than the budget holds.
  for (Fragments& f : messages) {
    for (std::size_t k = 0; k < f.read.size() / 2; ++k) {
      EXPECT_FALSE(big.Add(f.read[k]));
      EXPECT_LE(big.Bytes(), ControlAssembly::kMaxBytes);
    }
  }
  const std::size_t held = big.Partial();
  EXPECT_LT(held, messages.size());
  // The newest stayed whole: its second half completes it; the oldest needs its first half again.
  std::optional<Bytes> whole;
  for (std::size_t k = messages.back().read.size() / 2; k < messages.back().read.size(); ++k) {
    whole = big.Add(messages.back().read[k]);
  }
  EXPECT_TRUE(whole);
  EXPECT_FALSE(big.Add(messages[0].read.back()));
  const std::size_t now_held = big.Partial();
  big.Forget({100, 0});
  EXPECT_EQ(big.Partial(), now_held - 1);
}

// mmap'd and heap bytes of the process now.
std::size_t Allocated() {
  const struct mallinfo2 m = mallinfo2();
  return m.hblkhd + m.uordblks;
}

TEST(ControlAssembly, AFirstFragmentCostsWhatItBringsNotWhatItsMessageClaims) {
  // The first fragments of many messages of the largest size, in the
  // smallest fragments they may have.
  ControlAssembly a;
  const std::uint32_t fragment = kMaxControlMessage / ControlAssembly::kMaxFragments;
  std::vector<Bytes> raw;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    Bytes d = HeaderBytes(Kind::kControl, 2, {i, 1});
    d[4] = kWireVersion;
    for (const std::uint32_t v : {kMaxControlMessage, fragment, 0u}) {
      for (int b = 0; b < 4; ++b) d.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    }
    d.resize(d.size() + fragment, 'f');
    raw.push_back(std::move(d));
  }
  const std::size_t before = Allocated();
  for (const Bytes& r : raw) EXPECT_FALSE(a.Add(*ReadDatagram(r)));
  EXPECT_LE(Allocated() - std::min(Allocated(), before),
            ControlAssembly::kMaxPartial * (fragment + 4 * ControlAssembly::kFragmentCost) + (64u << 10));
  EXPECT_LE(a.Bytes(), ControlAssembly::kMaxPartial * (fragment + ControlAssembly::kFragmentCost));

  // Smaller fragments than that would be more of them than a message may have.
  ControlAssembly::Refusal why = ControlAssembly::Refusal::kNone;
  Bytes tiny = raw[0];
  for (int b = 0; b < 4; ++b) tiny[kHeaderSize + 4 + b] = static_cast<std::uint8_t>((fragment - 1) >> (8 * b));
  tiny.resize(tiny.size() - 1);
  const std::optional<Datagram> t = ReadDatagram(tiny);
  ASSERT_TRUE(t);
  EXPECT_FALSE(a.Add(*t, ControlAssembly::Clock::now(), &why));
  EXPECT_EQ(why, ControlAssembly::Refusal::kTooManyFragments);

  // A message in fragments of that size still comes together.
  const Bytes message(4 * fragment + 3, 'm');
  Fragments f({9, 9}, message, fragment);
  std::optional<Bytes> whole;
  for (const Datagram& d : f.read) whole = a.Add(d);
  EXPECT_EQ(whole, message);
}

// A peer that names a new sending in every fragment has a kept message at
// most once a pause; in between its fragments build the message again at
// their own cost.
TEST(ControlAssembly, AKeptMessageIsHandedOutAtMostOnceAPause) {
  const Bytes message(64 * 1024, 'k');
  ControlAssembly a;
  const auto t0 = ControlAssembly::Clock::now();
  Fragments whole({5, 1}, message, 1024);
  std::optional<Bytes> got;
  for (const Datagram& d : whole.read) got = a.Add(d, t0);
  ASSERT_EQ(got, message);
  std::vector<Fragments> sendings;
  for (std::uint32_t s = 2; s < 100; ++s) sendings.emplace_back(SendingKey{5, s}, message, 1024);
  int handed = 0;
  for (std::size_t i = 0; i < sendings.size(); ++i) {
    handed += a.Add(sendings[i].read[0], t0 + std::chrono::milliseconds(i)).has_value();
  }
  EXPECT_EQ(handed, 1);
  EXPECT_TRUE(a.Add(sendings.back().read[1], t0 + ControlAssembly::kKeptPause + std::chrono::milliseconds(100)));
}

TEST(ControlAssembly, APartialMessageThatTakesNothingForTheIdleTimeIsGivenUp) {
  ControlAssembly a;
  Fragments f({4, 1}, B("abcdefgh"), 4);
  const auto t0 = ControlAssembly::Clock::now();
  EXPECT_FALSE(a.Add(f.read[0], t0));
  a.Expire(t0 + ControlAssembly::kPartialIdle - std::chrono::seconds(1));
  EXPECT_EQ(a.Partial(), 1u);
  a.Expire(t0 + ControlAssembly::kPartialIdle);
  EXPECT_EQ(a.Partial(), 0u);
  EXPECT_EQ(a.Bytes(), 0u);
  // Its half alone no longer makes the message whole.
  EXPECT_FALSE(a.Add(f.read[1], t0 + ControlAssembly::kPartialIdle));
  // One that keeps taking fragments (repeats too) stays.
  const auto t1 = t0 + 2 * ControlAssembly::kPartialIdle;
  EXPECT_FALSE(a.Add(f.read[1], t1 + ControlAssembly::kPartialIdle - std::chrono::seconds(1)));
  EXPECT_TRUE(a.Add(f.read[0], t1 + ControlAssembly::kPartialIdle + std::chrono::seconds(10)));
}

}  // namespace
