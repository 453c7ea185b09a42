#include "outside/qpm/router.h"

#include "outside/qpm/packet_blocks.h"

#include "component/receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

using namespace tovra::qpm;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Receptions that write down what they are given: "<id>/<sending> start <message> [after <id>/<sending>]",
// "... data <bytes> <bytes>..." (a batch; of a file transmission's packets the payload after the packet
// number), "... end", "... stop".
std::vector<std::string> gLines;

class Recording final : public Reception {
 public:
  explicit Recording(const ReceptionStart& s)
      : name_(std::to_string(s.key.transmission_id) + "/" + std::to_string(s.key.sending)),
        skip_(s.type == tovra::kFileTransmissionType ? 8 : 0) {}
  // One line a batch: "... data a b c".
  void Deliver(std::span<const std::span<const std::uint8_t>> packets) override {
    std::string line = name_ + " data";
    for (const auto p : packets) line.append(" ").append(p.begin() + static_cast<std::ptrdiff_t>(skip_), p.end());
    gLines.push_back(line);
  }
  void Wake() override { ++wakes; }
  void End() override { gLines.push_back(name_ + " end"); }
  void Stop() override { gLines.push_back(name_ + " stop"); }
  bool Finished() const override { return finished; }
  bool StartRefused() const override { return refused; }
  int wakes = 0;  // counted apart from the lines
  bool finished = false;
  bool refused = false;  // with finished: the receiver refused the start message

 private:
  std::string name_;
  std::size_t skip_;  // the packet number's bytes
};

// A file transmission's data packet: packet number 0, then the payload.
Bytes Packet(const std::string& payload) {
  Bytes p(8 + payload.size(), 0);
  std::copy(payload.begin(), payload.end(), p.begin() + 8);
  return p;
}

class Router : public ::testing::Test {
 protected:
  void SetUp() override { gLines.clear(); }

  // Feeds each datagram as the receive thread would.
  void Feed(const std::vector<Bytes>& datagrams) {
    for (const Bytes& b : datagrams) {
      auto d = ReadDatagram(b);
      ASSERT_TRUE(d);
      router_.OnDatagram(*d);
    }
  }
  // Feeds the datagrams as one batch, as one read of the socket took them
  // at `now`.
  void Batch(const std::vector<Bytes>& datagrams,
             DatagramRouter::Clock::time_point now = DatagramRouter::Clock::now()) {
    std::vector<Datagram> batch;
    for (const Bytes& b : datagrams) {
      auto d = ReadDatagram(b);
      ASSERT_TRUE(d);
      batch.push_back(*d);
    }
    router_.OnDatagrams(batch, now);
  }
  void Control(SendingKey key, const std::string& message, std::uint16_t type = 2) {
    Feed(ControlDatagrams(type, key, ControlMessageBytes({}, B(message)), 6));
  }
  void Data(SendingKey key, const std::string& payload) { Feed({DataDatagram(2, key, Packet(payload))}); }
  void End(SendingKey key) { Feed({EndDatagram(2, key)}); }

  std::vector<Recording*> made_;
  DatagramRouter router_{[this](ReceptionStart s) -> std::unique_ptr<Reception> {
    std::string line = std::to_string(s.key.transmission_id) + "/" + std::to_string(s.key.sending) + " start " +
                       std::string(s.message.begin() + 4, s.message.end());
    if (s.previous) line += " after an earlier sending";
    gLines.push_back(line);
    auto r = std::make_unique<Recording>(s);
    made_.push_back(r.get());
    return r;
  }};
};

TEST_F(Router, ASendingStartsOnceItsControlMessageIsWhole) {
  Data({1, 1}, "early");  // before any control: dropped
  Control({1, 1}, "record of one");
  Control({1, 1}, "record of one");  // the next cycle's repeat
  Data({1, 1}, "p0");
  Data({1, 2}, "another sending's");
  Data({2, 1}, "another transmission's");
  End({1, 1});
  Control({1, 1}, "record of one", 69);  // another type: not taken
  EXPECT_EQ(gLines, (std::vector<std::string>{"1/1 start record of one", "1/1 data p0", "1/1 end"}));
  EXPECT_EQ(router_.Receptions(), 1u);
}

// At a loss a control message of many fragments often lacks one after its
// opening copies, and the sender repeats that one only later, among the
// data: what came meanwhile is held, and handed to the reception first.
TEST_F(Router, DataThatComesBeforeItsControlMessageIsWholeIsHeldForItsReception) {
  const std::vector<Bytes> control = ControlDatagrams(2, {1, 1}, ControlMessageBytes({}, B("record of many")), 6);
  ASSERT_GT(control.size(), 2u);
  Feed(std::vector<Bytes>(control.begin(), control.end() - 1));
  Data({1, 1}, "a");
  Data({1, 1}, "b");
  Data({2, 1}, "no control of its own");
  EXPECT_TRUE(gLines.empty()) << ::testing::PrintToString(gLines);
  EXPECT_GT(router_.EarlyBytes(), 0u);
  Feed({control.back()});
  Data({1, 1}, "c");
  EXPECT_EQ(gLines, (std::vector<std::string>{"1/1 start record of many", "1/1 data a b", "1/1 data c"}));
  EXPECT_EQ(router_.EarlyBytes(), 0u);
  EXPECT_EQ(router_.EarlyDropped(), 0u);
}

// What is held is bounded for one sender and for all; beyond it, and when
// the sending ends first, its packets are dropped and counted.
TEST_F(Router, DataHeldBeforeItsControlMessageIsBoundedAndLetGo) {
  const Bytes packet = Packet(std::string(1400, 'p'));
  const std::size_t cost = PacketQueue::Cost(packet.size());
  const auto from = [&](std::uint32_t source, const Bytes& b) {
    auto d = ReadDatagram(b);
    ASSERT_TRUE(d);
    d->source = source;
    router_.OnDatagram(*d);
  };
  const auto fill = [&](std::uint32_t source, SendingKey key, std::size_t packets) {
    from(source, ControlDatagrams(2, key, ControlMessageBytes({}, B("never whole")), 6).front());
    for (std::size_t i = 0; i < packets; ++i) from(source, DataDatagram(2, key, packet));
  };
  const std::size_t share = DatagramRouter::kEarlySourceBytes / cost;
  fill(1, {1, 1}, share + 10);
  EXPECT_LE(router_.EarlyBytes(), DatagramRouter::kEarlySourceBytes);
  EXPECT_GT(router_.EarlyBytes(), DatagramRouter::kEarlySourceBytes - cost);
  fill(1, {2, 1}, 1);  // the same sender's other sending: its share is full
  fill(2, {3, 1}, share + 10);
  fill(3, {4, 1}, 1);
  EXPECT_LE(router_.EarlyBytes(), DatagramRouter::kEarlyBytes) << "another sender finds room while there is some";
  EXPECT_GT(router_.EarlyBytes(), DatagramRouter::kEarlyBytes - 2 * cost);
  EXPECT_EQ(router_.EarlyDropped(), 0u) << "counted when the sending is settled";
  End({2, 1});
  EXPECT_EQ(router_.EarlyDropped(), 1u);
  End({1, 1});
  EXPECT_EQ(router_.EarlyDropped(), share + 11);
  EXPECT_GT(router_.EarlyBytes(), 0u);
  router_.StopAll();
  EXPECT_EQ(router_.EarlyBytes(), 0u);
  EXPECT_TRUE(gLines.empty()) << ::testing::PrintToString(gLines);
}

TEST_F(Router, AFinishedSendingIsNotStartedAgainButARetransmissionIs) {
  Control({1, 1}, "first");
  made_.back()->finished = true;
  router_.Reap();
  EXPECT_EQ(router_.Receptions(), 0u);
  Control({1, 1}, "first");
  End({1, 1});
  Data({1, 1}, "late");
  Control({1, 2}, "again");
  EXPECT_EQ(gLines, (std::vector<std::string>{"1/1 start first", "1/2 start again"}));
}

TEST_F(Router, ANewSendingEndsTheOneStillRunningAndFollowsIt) {
  Control({1, 1}, "first");
  Data({1, 1}, "a");
  Control({1, 2}, "second");
  Data({1, 1}, "b");  // the first sending is over
  Data({1, 2}, "c");
  EXPECT_EQ(gLines, (std::vector<std::string>{"1/1 start first", "1/1 data a", "1/1 end",
                                              "1/2 start second after an earlier sending", "1/2 data c"}));
  gLines.clear();
  router_.StopAll();
  EXPECT_EQ(gLines, (std::vector<std::string>{"1/2 stop"}));
  Control({1, 2}, "second");  // remembered as finished
  EXPECT_EQ(gLines.size(), 1u);
}

TEST_F(Router, ABatchHandsEachReceptionItsPacketsTogetherInOrderAndBeforeItsEnd) {
  Control({1, 1}, "one");
  Control({2, 1}, "two");
  gLines.clear();
  const auto data = [](SendingKey key, const std::string& p) { return DataDatagram(2, key, Packet(p)); };
  std::vector<Bytes> batch = {data({1, 1}, "a"), data({2, 1}, "x"), data({1, 1}, "b"), EndDatagram(2, {2, 1})};
  for (Bytes& c : ControlDatagrams(2, {3, 1}, ControlMessageBytes({}, B("three")), 4)) batch.push_back(c);
  batch.push_back(data({3, 1}, "c"));  // a reception started within the batch takes its packets
  for (Bytes& c : ControlDatagrams(2, {1, 2}, ControlMessageBytes({}, B("again")), 64)) batch.push_back(c);
  batch.push_back(data({1, 1}, "d"));  // the earlier sending is over
  batch.push_back(data({1, 2}, "e"));
  batch.push_back(data({4, 1}, "no reception"));
  Batch(batch);
  EXPECT_EQ(gLines, (std::vector<std::string>{"2/1 data x", "2/1 end", "3/1 start three", "1/1 data a b", "1/1 end",
                                              "1/2 start again after an earlier sending", "1/2 data e",
                                              "3/1 data c"}));
}

// A reception's thread is woken for its packets once they have gathered,
// not at each batch: when kWakeBytes of them wait, or when the first has
// waited kWakeAfter, and its end wakes it at once.
TEST_F(Router, AReceptionIsWokenOnceItsPacketsHaveGatheredNotAtEachBatch) {
  Control({1, 1}, "one");
  Control({2, 1}, "two");
  ASSERT_EQ(made_.size(), 2u);
  const Recording& one = *made_[0];
  const Recording& two = *made_[1];
  const Bytes packet = Packet(std::string(992, 'p'));  // 1000 bytes
  const auto t0 = DatagramRouter::Clock::now();
  const auto step = std::chrono::microseconds(100);
  for (int i = 0; i < 10; ++i) {
    Batch({DataDatagram(2, {1, 1}, packet), DataDatagram(2, {2, 1}, packet)}, t0 + i * step);
  }
  EXPECT_EQ(one.wakes + two.wakes, 0) << "woken before the packets gathered";
  ASSERT_TRUE(router_.NextWake());
  EXPECT_EQ(*router_.NextWake(), t0 + DatagramRouter::kWakeAfter);
  router_.WakeDue(t0 + DatagramRouter::kWakeAfter - step);
  EXPECT_EQ(one.wakes + two.wakes, 0);
  router_.WakeDue(t0 + DatagramRouter::kWakeAfter);
  EXPECT_EQ(one.wakes, 1);
  EXPECT_EQ(two.wakes, 1);
  EXPECT_FALSE(router_.NextWake()) << "nothing waits unwoken";

  // kWakeBytes of one transmission's packets wake its thread at once; the
  // other's few packets wait on.
  const auto t1 = t0 + DatagramRouter::kWakeAfter;
  const std::size_t enough = (DatagramRouter::kWakeBytes + packet.size() - 1) / packet.size();
  Batch({DataDatagram(2, {2, 1}, packet)}, t1);
  for (std::size_t sent = 0; sent < enough;) {
    std::vector<Bytes> batch;
    for (; batch.size() < 64 && sent < enough; ++sent) batch.push_back(DataDatagram(2, {1, 1}, packet));
    Batch(batch, t1);
    EXPECT_EQ(one.wakes, sent < enough ? 1 : 2) << sent;
  }
  EXPECT_EQ(two.wakes, 1);
  ASSERT_TRUE(router_.NextWake());
  EXPECT_EQ(*router_.NextWake(), t1 + DatagramRouter::kWakeAfter) << "the other's packet waits";

  // The end hands what waits and wakes the thread itself.
  gLines.clear();
  Batch({DataDatagram(2, {2, 1}, packet), EndDatagram(2, {2, 1})}, t1);
  ASSERT_EQ(gLines.size(), 2u);
  EXPECT_EQ(gLines[1], "2/1 end");
  EXPECT_FALSE(router_.NextWake());
}

TEST_F(Router, ReceptionsAtOnceAreBounded) {
  for (std::uint32_t id = 1; id <= DatagramRouter::kMaxReceptions + 1; ++id) Control({id, 0}, "r");
  EXPECT_EQ(router_.Receptions(), DatagramRouter::kMaxReceptions);
  made_.front()->finished = true;
  Control({DatagramRouter::kMaxReceptions + 1, 0}, "r");  // room again
  EXPECT_EQ(router_.Receptions(), DatagramRouter::kMaxReceptions);
  EXPECT_EQ(gLines.back(), std::to_string(DatagramRouter::kMaxReceptions + 1) + "/0 start r");
}

// With every slot taken, the reception given nothing for longest gives way
// to a new sending, and its repeats do not take the slot back.
TEST_F(Router, ANewSendingTakesTheSlotOfTheReceptionIdleLongest) {
  const std::uint32_t n = DatagramRouter::kMaxReceptions;
  for (std::uint32_t id = 1; id <= n; ++id) Control({id, 0}, "r");
  for (std::uint32_t id = 1; id <= n; ++id) {
    if (id != 5) Data({id, 0}, "kept busy");
  }
  gLines.clear();
  Control({100, 0}, "new");
  EXPECT_EQ(gLines, (std::vector<std::string>{"5/0 end", "100/0 start new"}));
  EXPECT_EQ(router_.Receptions(), n);
  EXPECT_EQ(router_.Leaving(), 1u);
  EXPECT_EQ(router_.GaveWay(), 1u);
  gLines.clear();
  Control({5, 0}, "r");  // a repeat of the sending that gave way
  Data({5, 0}, "late");
  EXPECT_TRUE(gLines.empty()) << ::testing::PrintToString(gLines);
  // Its retransmission is a new sending; the idlest now is transmission 1.
  Control({5, 1}, "again");
  EXPECT_EQ(gLines, (std::vector<std::string>{"1/0 end", "5/1 start again"}));
  // A reception that gave way and finished is let go.
  for (Recording* r : made_) r->finished = r->finished || r == made_[0] || r == made_[4];
  router_.Reap();
  EXPECT_EQ(router_.Leaving(), 0u);
}

// Receptions that gave way end on their own threads; while as many as there
// are slots have not yet finished, a new sending is refused, and a later
// repeat of it starts once they have.
TEST_F(Router, WhileTooManyReceptionsAreStillEndingANewSendingIsRefused) {
  const std::uint32_t n = DatagramRouter::kMaxReceptions;
  for (std::uint32_t id = 1; id <= 2 * n; ++id) Control({id, 0}, "r");
  EXPECT_EQ(router_.Leaving(), n);
  EXPECT_EQ(router_.Refused(DatagramRouter::kNoSlot), 0u);
  gLines.clear();
  Control({1000, 0}, "refused");
  EXPECT_TRUE(gLines.empty()) << ::testing::PrintToString(gLines);
  EXPECT_EQ(router_.Refused(DatagramRouter::kNoSlot), 1u);
  for (std::size_t i = 0; i < n; ++i) made_[i]->finished = true;
  router_.Reap();
  EXPECT_EQ(router_.Leaving(), 0u);
  Control({1000, 0}, "refused");
  ASSERT_FALSE(gLines.empty());
  EXPECT_EQ(gLines.back(), "1000/0 start refused");
}

TEST_F(Router, DatagramsRefusedForTheirShapeAreCounted) {
  Control({1, 1}, "one");
  gLines.clear();
  Feed({DataDatagram(2, {1, 1}, B("7 bytes")), DataDatagram(69, {2, 1}, Bytes(15, 0))});
  EXPECT_TRUE(gLines.empty()) << "a packet without its number reaches no reception";
  EXPECT_EQ(router_.Refused(DatagramRouter::kShortData), 2u);
  // A fragment of a message of more fragments than one may have.
  Bytes tiny = HeaderBytes(Kind::kControl, 2, {3, 1});
  tiny[4] = kWireVersion;
  for (const std::uint32_t v : {kMaxControlMessage, 1u, 0u}) {
    for (int b = 0; b < 4; ++b) tiny.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  }
  tiny.push_back('x');
  Feed({tiny, ControlDatagrams(7, {4, 1}, B("of a type not received"), 64)[0]});
  EXPECT_EQ(router_.Refused(DatagramRouter::kTooManyFragments), 1u);
  EXPECT_EQ(router_.Refused(DatagramRouter::kOtherType), 1u);
  EXPECT_EQ(router_.Assembly().Partial(), 0u);
}

}  // namespace

namespace {

// A high-speed packet: its 16-byte header (number at offset 8), then text.
Bytes HighSpeed(std::uint32_t number, const std::string& text) {
  Bytes p(16 + text.size(), 0);
  p[8] = static_cast<std::uint8_t>(number);
  p[9] = static_cast<std::uint8_t>(number >> 8);
  std::copy(text.begin(), text.end(), p.begin() + 16);
  return p;
}

TEST_F(Router, AHighSpeedSendingStartsWithItsFirstControlPacket) {
  const auto data = [&](SendingKey key, const Bytes& packet) { Feed({DataDatagram(69, key, packet)}); };
  data({5, 1}, HighSpeed(2, "before"));  // not the first control packet: dropped
  data({5, 1}, HighSpeed(256 + 1, "x"));  // numbered 257, not 1
  const Bytes first = HighSpeed(1, "control");
  data({5, 1}, first);
  data({5, 1}, HighSpeed(1, "control"));  // its copy goes to the receiver
  data({5, 1}, HighSpeed(2, "data"));
  data({5, 2}, Bytes(10, 0));  // another sending's, too short to start it
  Feed({EndDatagram(69, {5, 1})});
  const std::string started = "5/1 start " + std::string(first.begin() + 4, first.end());
  const Bytes copy = HighSpeed(1, "control"), second = HighSpeed(2, "data");
  EXPECT_EQ(gLines, (std::vector<std::string>{started, "5/1 data " + std::string(copy.begin(), copy.end()),
                                              "5/1 data " + std::string(second.begin(), second.end()), "5/1 end"}));
  made_.back()->finished = true;
  router_.Reap();
  data({5, 1}, first);  // a late copy of a finished sending starts nothing
  EXPECT_EQ(router_.Receptions(), 0u);
  data({5, 2}, first);  // a retransmission does
  EXPECT_EQ(router_.Receptions(), 1u);
}

// A high-speed receiver that refuses its packet 1 keeps its state 0, so a
// later copy of packet 1 may still be taken: the sending is not written off.
TEST_F(Router, AHighSpeedSendingWhosePacket1WasRefusedStartsAgainOnALaterCopy) {
  const auto data = [&](SendingKey key, const Bytes& packet) { Feed({DataDatagram(69, key, packet)}); };
  const Bytes bad = HighSpeed(1, "bad"), good = HighSpeed(1, "good"), second = HighSpeed(2, "data");
  data({5, 1}, bad);
  ASSERT_EQ(made_.size(), 1u);
  made_.back()->finished = made_.back()->refused = true;
  data({5, 1}, second);  // nothing to hand a closed receiver
  data({5, 1}, good);
  ASSERT_EQ(made_.size(), 2u) << "the later copy of packet 1 started nothing";
  data({5, 1}, second);
  EXPECT_EQ(gLines, (std::vector<std::string>{"5/1 start " + std::string(bad.begin() + 4, bad.end()),
                                              "5/1 start " + std::string(good.begin() + 4, good.end()),
                                              "5/1 data " + std::string(second.begin(), second.end())}));

  // Also once the refused reception has been reaped.
  made_.back()->finished = made_.back()->refused = true;
  router_.Reap();
  EXPECT_EQ(router_.Receptions(), 0u);
  data({5, 1}, good);
  EXPECT_EQ(router_.Receptions(), 1u);
  // A sending that was taken and has finished is still not started again.
  made_.back()->finished = true;
  router_.Reap();
  data({5, 1}, good);
  EXPECT_EQ(router_.Receptions(), 0u);
}

}  // namespace
