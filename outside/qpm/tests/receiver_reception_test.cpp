// The packets that wait for a reception's receiver: within its own bound and
// within the budget that every reception shares; what does not fit is
// dropped, and the budget is given back as the packets are handed over.
#include "outside/qpm/receiver_reception.h"

#include "outside/qpm/tests/fake_receiver.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sched.h>

using namespace tovra;
using namespace tovra::qpm;
using namespace qpmtest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A data packet of 30 bytes: its number, then 22 bytes of text.
Bytes Packet(std::uint64_t n) {
  Bytes p(8);
  StoreU64(p.data(), n);
  const std::string text = "payload " + std::to_string(n + 10000000000000ull);
  p.insert(p.end(), text.begin(), text.end());
  return p;
}

// A reception whose receiver waits in its control packet until Open, so that
// its packets only queue.
class HeldReception {
 public:
  HeldReception(std::uint32_t id, QueueBudget& budget, std::size_t own_limit) : id_(id) {
    FakeBehaviour b;
    b.before_control = [gate = gate_.get_future().share()] { gate.wait(); };
    ReceptionStart start;
    start.type = kHighSpeedTransmissionType;  // its control packet taken as it came
    start.key.transmission_id = id;
    start.message = {'c'};
    reception_ = std::make_unique<ReceiverReception>(
        std::move(start),
        [this, b](std::uint16_t) {
          auto* r = new FakeReceiver(log_, b);
          r->AddRef();
          return static_cast<IReceiver*>(r);
        },
        budget, own_limit);
  }
  ~HeldReception() { Finish(); }

  void Deliver(std::uint64_t first, std::uint64_t count) {
    std::vector<Bytes> packets;
    for (std::uint64_t n = first; n < first + count; ++n) packets.push_back(Packet(n));
    std::vector<std::span<const std::uint8_t>> views(packets.begin(), packets.end());
    reception_->Deliver(views);
  }
  void DeliverViews(std::span<const std::span<const std::uint8_t>> views) { reception_->Deliver(views); }
  // Lets the receiver go on, ends the sending and waits for the close; the
  // numbers of the packets the receiver was given.
  std::vector<std::uint64_t> Finish() {
    if (!reception_) return {};
    gate_.set_value();
    reception_->End();
    EXPECT_TRUE(log_.WaitFor("gone " + std::to_string(id_)));
    std::vector<std::uint64_t> got;
    for (const std::string& line : log_.Lines()) {
      if (line.rfind("data ", 0) == 0) got.push_back(std::stoull(line.substr(5)));
    }
    dropped_ = reception_->DroppedPackets();
    reception_.reset();
    return got;
  }
  std::uint64_t Dropped() const { return reception_ ? reception_->DroppedPackets() : dropped_; }

 private:
  const std::uint32_t id_;
  CallLog log_;
  std::promise<void> gate_;
  std::unique_ptr<ReceiverReception> reception_;
  std::uint64_t dropped_ = 0;
};

// What a packet of 30 bytes takes of the queue's blocks.
constexpr std::size_t kCost = PacketQueue::Cost(30);

TEST(ReceptionQueue, PacketsBeyondTheReceptionsOwnBoundAreDroppedWithTheRestOfTheirBatch) {
  QueueBudget budget(1 << 20);
  HeldReception r(7, budget, 3 * kCost + 10);  // room for three packets of 30 bytes
  r.Deliver(0, 2);
  r.Deliver(2, 3);  // the third fits, the fourth does not, and neither does the fifth
  EXPECT_EQ(budget.Used(), 3 * kCost);
  EXPECT_EQ(r.Dropped(), 2u);
  EXPECT_EQ(r.Finish(), (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(budget.Used(), 0u) << "what was handed over is given back";
}

// Packets that are their number alone cost the record each takes, its
// length included, so they too fill the bounds and the blocks stay within
// them.
TEST(ReceptionQueue, ThePacketsBoundsCountWhatEachTakes) {
  QueueBudget budget(64u << 20);
  const std::size_t own = 1u << 20;
  HeldReception r(7, budget, own);
  const Bytes number(8, 0);
  const std::vector<std::span<const std::uint8_t>> bare(4096, std::span<const std::uint8_t>(number));
  for (int i = 0; i < 100; ++i) r.DeliverViews(bare);
  EXPECT_LE(budget.Used(), own);
  EXPECT_GT(r.Dropped(), 0u);
  EXPECT_LE(budget.Blocks().Made() * PacketBlockPool::kBlockBytes, own * 4 / 3 + 2 * PacketBlockPool::kBlockBytes);
  r.Finish();
  EXPECT_EQ(budget.Used(), 0u);
}

TEST(ReceptionQueue, AllReceptionsTogetherStayWithinTheSharedBudget) {
  QueueBudget budget(3 * kCost + 10);
  auto first = std::make_unique<HeldReception>(7, budget, 1000);
  HeldReception second(8, budget, 1000);
  first->Deliver(0, 3);
  second.Deliver(10, 2);  // the budget holds three packets of the first's: none of these fit
  EXPECT_EQ(budget.Used(), 3 * kCost);
  EXPECT_EQ(second.Dropped(), 2u);
  EXPECT_EQ(first->Dropped(), 0u);

  EXPECT_EQ(first->Finish(), (std::vector<std::uint64_t>{0, 1, 2}));
  first.reset();
  EXPECT_EQ(budget.Used(), 0u);
  second.Deliver(12, 3);
  EXPECT_EQ(second.Finish(), (std::vector<std::uint64_t>{12, 13, 14}));
  EXPECT_EQ(budget.Used(), 0u);
}

TEST(ReceptionQueue, PacketsNeverTakenAreGivenBackWhenTheReceptionGoes) {
  QueueBudget budget(1000);
  {
    FakeBehaviour b;
    b.control_answer = -15;  // refused: the packets that came meanwhile are never taken
    CallLog log;
    ReceptionStart start;
    start.type = kHighSpeedTransmissionType;  // its control packet taken as it came
    start.key.transmission_id = 9;
    start.message = {'c'};
    ReceiverReception r(
        std::move(start),
        [&](std::uint16_t) {
          auto* f = new FakeReceiver(log, b);
          f->AddRef();
          return static_cast<IReceiver*>(f);
        },
        budget);
    ASSERT_TRUE(log.WaitFor("gone 9"));
    const Bytes p = Packet(1);
    const std::span<const std::uint8_t> view(p);
    r.Deliver({&view, 1});
    EXPECT_EQ(budget.Used(), PacketQueue::Cost(p.size()));
  }
  EXPECT_EQ(budget.Used(), 0u);
}

TEST(ReceptionQueue, TheSharedBudgetNeverPassesItsLimit) {
  QueueBudget budget(100);
  EXPECT_TRUE(budget.Take(60));
  EXPECT_FALSE(budget.Take(41));
  EXPECT_TRUE(budget.Take(40));
  EXPECT_FALSE(budget.Take(1));
  budget.Give(100);
  EXPECT_TRUE(budget.Take(100));
}

std::size_t Threads() {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
  return n;
}

ReceptionStart FileStart(std::uint32_t id, const std::string& record) {
  ReceptionStart start;
  start.type = 2;
  start.key.transmission_id = id;
  start.message = ControlMessageBytes({}, Bytes(record.begin(), record.end()));
  return start;
}

// Starts go through the line one after another on its one thread: a start
// that its receiver refuses costs no thread of its own, and one that is
// taken goes on on its own thread without holding up those behind it.
TEST(StartLine, RefusedStartsCostNoThreadAndATakenOneHoldsUpNoOther) {
  QueueBudget budget;
  CallLog log;
  std::promise<void> gate;
  FakeBehaviour b;
  b.before_control = [held = gate.get_future().share()] { held.wait(); };
  b.answer_for = [](const std::string& record) { return record == "taken" ? 0 : -15; };
  const auto maker = [&](std::uint16_t) -> IReceiver* {
    auto* r = new FakeReceiver(log, b);
    r->AddRef();
    return r;
  };
  StartLine line;
  const std::size_t before = Threads();
  std::vector<std::unique_ptr<ReceiverReception>> all;
  all.push_back(std::make_unique<ReceiverReception>(FileStart(1, "taken"), maker, budget,
                                                    ReceiverReception::kMaxQueuedBytes, &line));
  for (std::uint32_t id = 2; id <= 100; ++id) {
    all.push_back(std::make_unique<ReceiverReception>(FileStart(id, "refused"), maker, budget,
                                                      ReceiverReception::kMaxQueuedBytes, &line));
  }
  EXPECT_LE(Threads(), before) << "a start made a thread before its receiver took it";
  gate.set_value();
  for (std::uint32_t id = 2; id <= 100; ++id) ASSERT_TRUE(log.WaitFor("gone " + std::to_string(id)));
  EXPECT_FALSE(all[0]->Finished()) << "the start taken goes on";
  EXPECT_LE(Threads(), before + 1);
  for (std::size_t i = 1; i < all.size(); ++i) {
    EXPECT_TRUE(all[i]->Finished());
    EXPECT_FALSE(all[i]->StartRefused()) << "a file transmission's refusal is final";
  }
  all[0]->End();
  EXPECT_TRUE(log.WaitFor("gone 1"));
}

// The threads that set receivers up and hand them their packets do their
// work in bulk: woken, they do not take the processor from the thread that
// runs there (the receive thread, whose socket fills meanwhile). So it is
// for a start on the line and for one on a thread of its own (a sending
// that follows an earlier one starts so).
TEST(ReceptionThreads, SetUpAndHandOverRunInBulk) {
  for (const bool on_line : {true, false}) {
    QueueBudget budget;
    CallLog log;
    std::atomic<int> control_policy{-1}, data_policy{-1};
    FakeBehaviour b;
    b.before_control = [&] { control_policy = sched_getscheduler(0); };
    b.on_data = [&] { data_policy = sched_getscheduler(0); };
    const auto maker = [&](std::uint16_t) -> IReceiver* {
      auto* r = new FakeReceiver(log, b);
      r->AddRef();
      return r;
    };
    StartLine line;
    ReceiverReception r(FileStart(1, "r"), maker, budget, ReceiverReception::kMaxQueuedBytes,
                        on_line ? &line : nullptr);
    const Bytes p = Packet(0);
    const std::span<const std::uint8_t> view(p);
    r.Deliver({&view, 1});
    r.End();
    ASSERT_TRUE(log.WaitFor("gone 1")) << on_line;
    EXPECT_EQ(control_policy, SCHED_BATCH) << (on_line ? "on the line" : "on its own thread");
    EXPECT_EQ(data_policy, SCHED_BATCH) << (on_line ? "on the line" : "on its own thread");
  }
}

// A reception withdrawn before the line reached it is never started.
TEST(StartLine, AReceptionGoneBeforeItsTurnIsNeverStarted) {
  QueueBudget budget;
  CallLog log;
  std::promise<void> gate;
  FakeBehaviour b;
  b.before_control = [held = gate.get_future().share()] { held.wait(); };
  const auto maker = [&](std::uint16_t) -> IReceiver* {
    auto* r = new FakeReceiver(log, b);
    r->AddRef();
    return r;
  };
  StartLine line;
  auto first = std::make_unique<ReceiverReception>(FileStart(1, "r"), maker, budget,
                                                   ReceiverReception::kMaxQueuedBytes, &line);
  auto second = std::make_unique<ReceiverReception>(FileStart(2, "r"), maker, budget,
                                                    ReceiverReception::kMaxQueuedBytes, &line);
  second.reset();
  gate.set_value();
  first->End();
  ASSERT_TRUE(log.WaitFor("gone 1"));
  first.reset();
  for (const std::string& l : log.Lines()) EXPECT_EQ(l.find(" 2"), std::string::npos) << l;
}

}  // namespace
