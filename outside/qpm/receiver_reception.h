// ReceiverReception: a reception driven on a thread of its own through the
// receiver that RTTCID names for the transmission's type.
//
// The thread waits for the earlier sending it follows, creates the receiver,
// hands it the control-packet object (for a high-speed transmission: the
// first control packet as it came) and then every data packet in arrival
// order. It ends the reception when the sender's end arrives or when no
// packet has come for the receiver's time-out (GetTimeout seconds): then
// PostProcess, Close, Release, and one line says what became of it
// (reception_end.h). A refused control packet closes
// the receiver at once (a high-speed one's refusal leaves the sending open to
// a later copy of packet 1: StartRefused); "nothing to receive" (-17)
// post-processes at once.
// Stop closes the receiver without post-processing, so that what it
// received stays for a retransmission.
//
// Given a StartLine, a reception that follows no earlier sending is started
// there: its receiver is made and given the control packet on the line's one
// thread, and only a start that is taken goes on on a thread of its own. So a
// flood of announcements that the receivers refuse costs one thread, not one
// each. While the line holds StartLine::kMaxWaiting starts a new one is
// refused at once, as a start a later copy may make again (StartRefused).
//
// Packets wait in a queue of bounded size, and all receptions' queues
// together within a budget they share; what does not fit is dropped, as the
// network would drop it, counted, and logged once when the reception ends.
// They wait in blocks that every reception takes from the budget's pool and
// gives back (packet_blocks.h), so that the packet path allocates nothing.
// The router wakes the thread once packets have gathered (router.h), not at
// each batch; the thread takes everything that waits at once and hands it to
// the receiver packet by packet, so that the receive thread and this one
// meet once a gathering of packets, not once a packet or a batch.
#pragma once

#include "component/receiver.h"
#include "outside/qpm/packet_blocks.h"
#include "outside/qpm/reception.h"
#include "outside/qpm/reception_end.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tovra::qpm {

// The bytes of packets that every reception together holds waiting or in
// hand, within a limit, and the blocks they are held in. Any thread.
class QueueBudget {
 public:
  // Two receptions at their own bound: 32 of them at theirs would hold 4 GiB.
  static constexpr std::size_t kDefaultBytes = 256u << 20;

  explicit QueueBudget(std::size_t limit = kDefaultBytes) : limit_(limit) {}
  // False, taking nothing, when n more bytes would pass the limit.
  bool Take(std::size_t n) {
    std::size_t used = used_.load();
    do {
      if (n > limit_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + n));
    return true;
  }
  void Give(std::size_t n) { used_.fetch_sub(n); }
  std::size_t Used() const { return used_.load(); }
  PacketBlockPool& Blocks() { return blocks_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
  PacketBlockPool blocks_;
};

class ReceiverReception;

// The starts of receptions, one after another on one thread. Any thread.
class StartLine {
 public:
  static constexpr std::size_t kMaxWaiting = 256;

  StartLine();
  // Every reception queued must be gone.
  ~StartLine();
  StartLine(const StartLine&) = delete;
  StartLine& operator=(const StartLine&) = delete;

  // False, queuing nothing, when kMaxWaiting starts wait.
  bool Queue(ReceiverReception* r);
  // When it returns, r is not queued and not being started.
  void Withdraw(ReceiverReception* r);

 private:
  void Run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<ReceiverReception*> waiting_;
  ReceiverReception* current_ = nullptr;
  bool stopping_ = false;
  std::thread thread_;
};

class ReceiverReception final : public Reception {
 public:
  // What waits and what the thread has in hand, together: enough for a
  // second of data at 100 MB a second while the writes to the temporary
  // files stall (as when the system holds back writers with much unwritten
  // data), since the sender cannot be slowed.
  static constexpr std::size_t kMaxQueuedBytes = 128u << 20;

  // Makes the receiver of a type; null when there is none.
  using ReceiverMaker = std::function<IReceiver*(std::uint16_t type)>;

  // `shared` is the budget of every reception's packets, `line` (when
  // given) where it starts; both outlive this.
  ReceiverReception(ReceptionStart start, ReceiverMaker maker, QueueBudget& shared,
                    std::size_t own_limit = kMaxQueuedBytes, StartLine* line = nullptr);
  ~ReceiverReception() override;

  void Deliver(std::span<const std::span<const std::uint8_t>> packets) override;
  void Wake() override;
  void End() override;
  void Stop() override;
  bool Finished() const override { return finished_.load(); }
  bool StartRefused() const override { return start_refused_.load(); }

  // The packets dropped so far because a queue was full.
  std::uint64_t DroppedPackets();

 private:
  friend class StartLine;
  enum class Next { kPackets, kEnd, kIdle, kStop };
  // The receiver made and given the control packet: true when the
  // reception goes on (Continue), false when it is over.
  bool Begin();
  // The packets, the end, the close.
  void Continue();
  void Over();
  // Swaps what waits into `taken` (emptied first).
  Next Wait(std::chrono::seconds idle, PacketQueue& taken);
  // Whether the receiver has all it needs of the sending.
  bool ReceiverHasAll();
  // Takes no more packets, and gives back the room of those that wait and
  // of `taken`.
  void CloseIntake(PacketQueue& taken);
  // Each packet to the receiver, the ones it took tallied; false when
  // stopped part way.
  bool HandOver(IReceiver& receiver, const PacketQueue& taken, PacketTally& tally);
  // The reception's one line at its end, repeats limited.
  void LogEnd();
  // Once, at the end: how many packets were dropped, when any were.
  void LogDropped();

  ReceptionStart start_;
  ReceiverMaker maker_;
  StartLine* line_ = nullptr;  // where it was queued
  IReceiver* receiver_ = nullptr;
  int accepted_ = 0;  // the receiver's answer to the control packet
  ReceptionEnd end_;   // what its end line tells
  PacketTally tally_;  // the packets the receiver took
  QueueBudget& shared_;
  const std::size_t own_limit_;
  std::mutex mu_;
  std::condition_variable cv_;
  PacketQueue queue_;
  std::size_t in_hand_ = 0;  // the bytes the thread took last and works on: they count to both bounds
  std::uint64_t dropped_ = 0;
  bool dropped_by_shared_ = false;  // the first drop was the shared budget's
  bool ended_ = false;
  std::atomic<bool> stopped_{false};  // also read between the packets of a batch
  std::atomic<bool> finished_{false};
  std::atomic<bool> start_refused_{false};  // set before finished_
  std::thread thread_;  // last: it starts once everything above is there
};

// The receiver that RTTCID lists for the type, made through the repository.
IReceiver* ReceiverFromRegistry(std::uint16_t type);

}  // namespace tovra::qpm
