// The blocks that data packets wait in: packets come out whole and in order
// across blocks, the blocks are reused from one sending to the next and come
// back when a reception goes, their number stays within what the bounds on
// bytes allow, once they are made the packet path from the router to the
// receiver allocates nothing, and once the pool is idle the free blocks
// beyond its floor go back to the system; several transmissions interleaved
// reach each its receiver, within their bounds.
#include "outside/qpm/packet_blocks.h"

#include "outside/qpm/receiver_reception.h"
#include "outside/qpm/router.h"
#include "platform/little_endian.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <thread>

// Every allocation of the test program, counted while `gCounting` is set.
namespace {
std::atomic<bool> gCounting{false};
std::atomic<std::size_t> gAllocations{0};
}  // namespace

// The replacements pair operator new with malloc and delete with free,
// which the compiler, seeing free reached from delete, takes for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace tovra;
using namespace tovra::qpm;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A packet of `length` bytes (8 at least) that starts with its number and is
// filled with a pattern of it, so that a byte out of place shows.
Bytes Packet(std::uint64_t n, std::size_t length) {
  Bytes p(length);
  for (std::size_t i = 0; i < length; ++i) p[i] = static_cast<std::uint8_t>(n * 31 + i);
  StoreU64(p.data(), n);
  return p;
}

std::vector<Bytes> Taken(const PacketQueue& q) {
  std::vector<Bytes> out;
  q.ForEach([&](std::span<const std::uint8_t> p) {
    out.emplace_back(p.begin(), p.end());
    return true;
  });
  return out;
}

TEST(PacketQueue, PacketsComeOutWholeAndInOrderAcrossBlocks) {
  PacketBlockPool pool;
  PacketQueue q(pool);
  std::vector<Bytes> sent;
  // Lengths that do and do not end on the records' alignment, and the
  // largest datagram, until several blocks are filled.
  const std::size_t lengths[] = {8, 9, 15, 16, 1400, 8972, kMaxDatagram};
  std::size_t bytes = 0;
  for (std::uint64_t n = 0; bytes < 3 * PacketBlockPool::kBlockBytes; ++n) {
    sent.push_back(Packet(n, lengths[n % std::size(lengths)]));
    ASSERT_TRUE(q.Push(sent.back()));
    bytes += sent.back().size();
  }
  EXPECT_EQ(q.Bytes(), bytes);
  EXPECT_GE(pool.Made(), 4u);
  EXPECT_EQ(Taken(q), sent);
  q.Clear();
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.Bytes(), 0u);
  EXPECT_EQ(pool.Free(), pool.Made()) << "every block back";
}

TEST(PacketQueue, APacketLongerThanADatagramIsRefusedAndHoldsNothing) {
  PacketBlockPool pool;
  PacketQueue q(pool);
  ASSERT_TRUE(q.Push(Packet(1, 100)));
  EXPECT_FALSE(q.Push(Bytes(kMaxDatagram + 1)));
  EXPECT_EQ(q.Bytes(), 100u);
  EXPECT_EQ(Taken(q), std::vector<Bytes>{Packet(1, 100)});
}

TEST(PacketQueue, ASwapExchangesThePacketsAndTheirBytes) {
  PacketBlockPool pool;
  PacketQueue a(pool), b(pool);
  a.Push(Packet(1, 20));
  a.Push(Packet(2, 30));
  b.Push(Packet(3, 40));
  a.Swap(b);
  EXPECT_EQ(Taken(a), std::vector<Bytes>{Packet(3, 40)});
  EXPECT_EQ(Taken(b), (std::vector<Bytes>{Packet(1, 20), Packet(2, 30)}));
  EXPECT_EQ(a.Bytes(), 40u);
  EXPECT_EQ(b.Bytes(), 50u);
}

// A receiver that counts its packets without allocating, and checks that
// their numbers follow one another. While `hold` is set it waits in its
// control packet, so that every packet queues.
class CountingReceiver final : public IReceiver {
 public:
  struct Counts {
    std::atomic<int> controls{0};
    std::atomic<std::uint64_t> packets{0};
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> out_of_order{false};
    std::atomic<bool> gone{false};
    std::atomic<bool> hold{false};
  };
  explicit CountingReceiver(Counts& c) : c_(c) {}
  int QueryInterface(const zqID& iid, void** out) override {
    *out = iid == ISupport::IID || iid == IReceiver::IID ? this : nullptr;
    if (!*out) return REP_E_NOINTERFACE;
    ++refs_;
    return REP_OK;
  }
  int AddRef() override { return ++refs_; }
  int Release() override {
    const int left = --refs_;
    if (left == 0) {
      c_.gone = true;
      delete this;
    }
    return left;
  }
  int OnControlPacket(std::uint32_t, ISupport*, std::int32_t) override {
    while (c_.hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++c_.controls;
    return 0;
  }
  int GetTimeout() override { return 120; }
  int OnDataPacket(const void* packet, std::int32_t) override {
    const std::uint64_t n = LoadU64(static_cast<const std::uint8_t*>(packet));
    if (n != c_.next) c_.out_of_order = true;
    c_.next = n + 1;
    ++c_.packets;
    return 1;
  }
  int PostProcess() override { return 0; }
  int Close() override { return 0; }

 private:
  Counts& c_;
  int refs_ = 0;
};

ReceiverReception::ReceiverMaker Counting(CountingReceiver::Counts& c) {
  return [&c](std::uint16_t) -> IReceiver* {
    auto* r = new CountingReceiver(c);
    r->AddRef();
    return r;
  };
}

CountingReceiver::Counts* gCounts = nullptr;  // of the receptions the router makes

// A template, not a std::function, which could allocate while allocations count.
template <class F>
bool WaitUntil(F done) {
  for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// The datagrams of one sending of a file transmission, as the router reads
// them, from a control message on.
class Sending {
 public:
  Sending(SendingKey key, std::uint64_t packets, std::size_t length) {
    const Bytes record = {2, 0, 0, 0};
    wire_ = ControlDatagrams(kFileTransmissionType, key, ControlMessageBytes({}, record), 1000);
    controls_ = wire_.size();
    for (std::uint64_t n = 0; n < packets; ++n) {
      wire_.push_back(DataDatagram(kFileTransmissionType, key, Packet(n, length)));
    }
    for (const Bytes& b : wire_) datagrams_.push_back(*ReadDatagram(b));
    end_ = EndDatagram(kFileTransmissionType, key);
  }
  // The control message's datagrams, then the data packets from `first`
  // in batches of 64 (what one read of the socket takes), taken once they
  // have waited as long as the router lets them.
  void Start(DatagramRouter& router) const { router.OnDatagrams({datagrams_.data(), controls_}); }
  void Data(DatagramRouter& router, std::size_t first, std::size_t count) const {
    for (std::size_t i = first; i < first + count; i += 64) {
      router.OnDatagrams({datagrams_.data() + controls_ + i, std::min<std::size_t>(64, first + count - i)});
    }
    router.WakeDue(DatagramRouter::Clock::now() + DatagramRouter::kWakeAfter);
  }
  void End(DatagramRouter& router) const { router.OnDatagram(*ReadDatagram(end_)); }
  // The datagram of data packet n.
  const Datagram& DataAt(std::size_t n) const { return datagrams_[controls_ + n]; }

 private:
  std::vector<Bytes> wire_;
  std::size_t controls_ = 0;
  std::vector<Datagram> datagrams_;
  Bytes end_;
};

TEST(PacketBlocks, BlocksAreReusedAcrossSendingsAndComeBackWhenAReceptionEnds) {
  QueueBudget budget;
  const std::size_t packets = 2000;  // some 11 blocks of 1400-byte packets, held at once
  std::size_t first_made = 0;
  for (std::uint32_t sending = 1; sending <= 3; ++sending) {
    CountingReceiver::Counts counts;
    counts.hold = true;
    {
      DatagramRouter router([&](ReceptionStart s) -> std::unique_ptr<Reception> {
        return std::make_unique<ReceiverReception>(std::move(s), Counting(counts), budget);
      });
      const Sending s({5, sending}, packets, 1400);
      s.Start(router);
      s.Data(router, 0, packets);
      const std::size_t made = budget.Blocks().Made();
      if (sending == 1) {
        first_made = made;
        EXPECT_GE(made, packets * 1400 / PacketBlockPool::kBlockBytes);
      } else {
        EXPECT_EQ(made, first_made) << "sending " << sending << " took the blocks of the ones before";
      }
      counts.hold = false;
      s.End(router);
      ASSERT_TRUE(WaitUntil([&] { return counts.gone.load(); }));
      EXPECT_EQ(counts.packets, packets);
      EXPECT_FALSE(counts.out_of_order);
      router.Reap();
    }
    EXPECT_EQ(budget.Used(), 0u);
    EXPECT_EQ(budget.Blocks().Free(), budget.Blocks().Made()) << "the ended reception gave its blocks back";
  }
}

TEST(PacketBlocks, TheBlocksMadeStayWithinTheBytesTheBoundsAllow) {
  // Packets of the largest size waste the most of each block.
  const struct {
    std::size_t length;
    std::size_t own_limit;
  } cases[] = {{1400, 4u << 20}, {kMaxDatagram, 4u << 20}, {8972, 1u << 20}};
  for (const auto& c : cases) {
    QueueBudget budget;
    CountingReceiver::Counts counts;
    counts.hold = true;
    {
      ReceptionStart start;
      start.type = kHighSpeedTransmissionType;
      start.message = {'c'};
      ReceiverReception r(std::move(start), Counting(counts), budget, c.own_limit);
      std::vector<Bytes> packets;
      for (std::uint64_t n = 0; n < 3 * c.own_limit / c.length; ++n) packets.push_back(Packet(n, c.length));
      const std::vector<std::span<const std::uint8_t>> views(packets.begin(), packets.end());
      r.Deliver(views);
      EXPECT_GT(r.DroppedPackets(), 0u) << c.length;
      EXPECT_LE(budget.Used(), c.own_limit) << c.length;
      // Each block but the queue's last and the one in hand is three quarters full.
      EXPECT_LE(budget.Blocks().Made(), c.own_limit * 4 / 3 / PacketBlockPool::kBlockBytes + 2) << c.length;
      counts.hold = false;
      r.End();
      ASSERT_TRUE(WaitUntil([&] { return r.Finished(); }));
      EXPECT_FALSE(counts.out_of_order) << c.length;
    }
    EXPECT_EQ(budget.Blocks().Free(), budget.Blocks().Made());
  }
}

TEST(PacketBlocks, ALaterSendingsPacketPathAllocatesNothing) {
  QueueBudget budget;
  DatagramRouter router([&](ReceptionStart s) -> std::unique_ptr<Reception> {
    return std::make_unique<ReceiverReception>(std::move(s), Counting(*gCounts), budget);
  });
  // The first sending makes the blocks: for twice as many packets as will
  // wait at once later (queued and in hand).
  {
    CountingReceiver::Counts first;
    gCounts = &first;
    first.hold = true;
    const Sending s({6, 1}, 4000, 1400);
    s.Start(router);
    s.Data(router, 0, 4000);
    first.hold = false;
    s.End(router);
    ASSERT_TRUE(WaitUntil([&] { return first.gone.load(); }));
    router.Reap();
  }
  // The second, a retransmission, from its receiver's control packet on.
  CountingReceiver::Counts second;
  gCounts = &second;
  const std::size_t packets = 20000;
  const Sending s({6, 2}, packets, 1400);
  s.Start(router);
  ASSERT_TRUE(WaitUntil([&] { return second.controls == 1; }));
  s.Data(router, 0, 64);  // the router's list of a batch's packets grows once a sending
  ASSERT_TRUE(WaitUntil([&] { return second.packets == 64; }));

  gAllocations = 0;
  gCounting = true;
  for (std::size_t first = 64; first < packets; first += 2000) {
    const std::size_t count = std::min<std::size_t>(2000, packets - first);
    s.Data(router, first, count);
    WaitUntil([&] { return second.packets == first + count; });
  }
  gCounting = false;
  EXPECT_EQ(second.packets, packets);
  EXPECT_EQ(gAllocations, 0u);
  EXPECT_FALSE(second.out_of_order);
  s.End(router);
  ASSERT_TRUE(WaitUntil([&] { return second.gone.load(); }));
}

// Several transmissions at once, their packets interleaved in every batch
// as eight senders' come: a reception's packets gather across batches until
// its thread is woken, and each receiver gets all of its own, in order.
// A reception whose receiver is held up drops what passes its own bound
// while the others go on and lose nothing.
TEST(Dispatch, InterleavedTransmissionsEachReachTheirReceiverWholeAndInOrderWithinTheirBounds) {
  constexpr std::uint32_t kSendings = 8;
  constexpr std::size_t kPackets = 3000;  // some 3 MB each: past kWakeBytes many times, then a tail below it
  constexpr std::size_t kLength = 1000;
  constexpr std::size_t kHeldBound = 100 * PacketQueue::Cost(kLength);
  for (const bool one_held : {false, true}) {
    // Less than all the packets: only what the receivers take makes room.
    const std::size_t limit = kSendings * kHeldBound * 2;
    QueueBudget budget(limit);
    CountingReceiver::Counts counts[kSendings];
    counts[0].hold = one_held;
    ReceiverReception* first = nullptr;
    {
      DatagramRouter router([&](ReceptionStart s) -> std::unique_ptr<Reception> {
        const std::uint32_t i = s.key.transmission_id - 1;
        auto r = std::make_unique<ReceiverReception>(std::move(s), Counting(counts[i]), budget,
                                                     i == 0 && one_held ? kHeldBound : kPackets * 2 * kLength);
        if (i == 0) first = r.get();
        return r;
      });
      std::vector<std::unique_ptr<Sending>> sendings;
      for (std::uint32_t id = 1; id <= kSendings; ++id) {
        sendings.push_back(std::make_unique<Sending>(SendingKey{id, 1}, kPackets, kLength));
        sendings.back()->Start(router);
      }
      std::vector<Datagram> wire;
      for (std::size_t n = 0; n < kPackets; ++n) {
        for (const auto& s : sendings) wire.push_back(s->DataAt(n));
      }
      // Fed no faster than the receivers take them, as at a rate the station
      // holds: while the budget lacks room for a batch, what gathered is
      // taken (as once it has waited long enough) and the batch waits.
      const auto room = [&] { return budget.Used() + 64 * PacketQueue::Cost(kLength) <= limit; };
      for (std::size_t i = 0; i < wire.size(); i += 64) {
        if (!room()) {
          router.WakeDue(DatagramRouter::Clock::now() + DatagramRouter::kWakeAfter);
          ASSERT_TRUE(WaitUntil(room));
        }
        router.OnDatagrams({wire.data() + i, std::min<std::size_t>(64, wire.size() - i)});
      }
      const std::uint64_t dropped = first->DroppedPackets();
      counts[0].hold = false;
      for (const auto& s : sendings) s->End(router);
      for (std::uint32_t i = 0; i < kSendings; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return counts[i].gone.load(); })) << i;
        EXPECT_FALSE(counts[i].out_of_order) << i;
        const std::size_t want = i == 0 && one_held ? kHeldBound / PacketQueue::Cost(kLength) : kPackets;
        EXPECT_EQ(counts[i].packets, want) << i << (one_held ? ", one held" : "");
      }
      EXPECT_EQ(dropped, one_held ? kPackets - kHeldBound / PacketQueue::Cost(kLength) : 0u);
      router.Reap();
    }
    EXPECT_EQ(budget.Used(), 0u);
  }
}

// A large reception's blocks, all back in the pool: kept while blocks are
// taken, given back down to the floor once the pool has been idle, a few at
// a call, and blocks in use are never given back.
TEST(PacketBlocks, AnIdlePoolGivesItsFreeBlocksBackDownToItsFloor) {
  const struct {
    std::size_t taken, given;  // blocks taken, and of them given back to the pool
  } cases[] = {{40, 40}, {40, 25}, {200, 200}, {PacketBlockPool::kFloor, PacketBlockPool::kFloor}};
  for (const auto& c : cases) {
    PacketBlockPool pool;
    std::vector<PacketBlock*> blocks;
    for (std::size_t i = 0; i < c.taken; ++i) {
      blocks.push_back(pool.Take());
      blocks.back()->used = 1;  // its pages touched, as packets would
    }
    const auto taken = PacketBlockPool::Clock::now();
    for (std::size_t i = 0; i < c.given; ++i) {
      blocks[i]->next = nullptr;
      pool.Give(blocks[i]);
    }
    EXPECT_EQ(pool.GiveBackIdle(taken + PacketBlockPool::kIdle / 2), 0u) << c.taken;
    EXPECT_EQ(pool.Held(), c.taken) << "given back while not yet idle";
    const std::size_t kept = std::min(c.given, PacketBlockPool::kFloor);
    // A few at a call, the rest at the next calls.
    const std::size_t first = std::min(c.given - kept, PacketBlockPool::kGiveBackAtOnce);
    EXPECT_EQ(pool.GiveBackIdle(taken + PacketBlockPool::kIdle), first) << c.taken;
    EXPECT_EQ(pool.Free(), c.given - first) << c.taken;
    std::size_t back = first;
    for (std::size_t got = first; got > 0; back += got) {
      got = pool.GiveBackIdle(taken + PacketBlockPool::kIdle);
      EXPECT_LE(got, PacketBlockPool::kGiveBackAtOnce);
    }
    EXPECT_EQ(back, c.given - kept) << c.taken;
    EXPECT_EQ(pool.Free(), kept) << c.taken;
    EXPECT_EQ(pool.Held(), c.taken - c.given + kept) << c.taken;
    EXPECT_EQ(pool.GiveBackIdle(taken + 2 * PacketBlockPool::kIdle), 0u) << "the floor stays";
    // The pool serves as before: the blocks kept first, then new ones.
    std::vector<PacketBlock*> again;
    for (std::size_t i = 0; i < kept + 2; ++i) {
      again.push_back(pool.Take());
      EXPECT_EQ(again.back()->used, 0u);
      EXPECT_EQ(again.back()->next, nullptr);
    }
    EXPECT_EQ(pool.Made(), c.taken + 2) << "the blocks kept are taken first";
    for (PacketBlock* b : again) pool.Give(b);
    for (std::size_t i = c.given; i < c.taken; ++i) {
      blocks[i]->next = nullptr;
      pool.Give(blocks[i]);
    }
    EXPECT_EQ(pool.Free(), pool.Held());
  }
}

}  // namespace
