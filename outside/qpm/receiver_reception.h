// ReceiverReception: a reception driven on a thread of its own through the
// receiver that RTTCID names for the transmission's type.
//
// The thread waits for the earlier sending it follows, creates the receiver,
// hands it the control-packet object (for a high-speed transmission: the
// first control packet as it came) and then every data packet in arrival
// order. It ends the reception when the sender's end arrives or when no
// packet has come for the receiver's time-out (GetTimeout seconds): then
// PostProcess, Close, Release. A refused control packet is logged and closes
// the receiver at once; "nothing to receive" (-17) post-processes at once.
// Stop closes the receiver without post-processing, so that what it
// received stays for a retransmission.
//
// Packets wait in a queue of bounded size; what does not fit is dropped, as
// the network would drop it. A batch wakes the thread once; the thread takes
// everything that waits at once and hands it to the receiver packet by
// packet, so that the receive thread and this one meet once a batch, not
// once a packet.
#pragma once

#include "component/receiver.h"
#include "outside/qpm/reception.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tovra::qpm {

class ReceiverReception final : public Reception {
 public:
  // What waits and what the thread has in hand, together: enough for a
  // second of data at 100 MB a second while the writes to the temporary
  // files stall (as when the system holds back writers with much unwritten
  // data), since the sender cannot be slowed.
  static constexpr std::size_t kMaxQueuedBytes = 128u << 20;

  // Makes the receiver of a type; null when there is none.
  using ReceiverMaker = std::function<IReceiver*(std::uint16_t type)>;

  ReceiverReception(ReceptionStart start, ReceiverMaker maker);
  ~ReceiverReception() override;

  void Deliver(std::span<const std::span<const std::uint8_t>> packets) override;
  void End() override;
  void Stop() override;
  bool Finished() const override { return finished_.load(); }

 private:
  // Packets laid end to end, with each one's length.
  struct Packets {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> lengths;
  };
  enum class Next { kPackets, kEnd, kIdle, kStop };
  void Run();
  // Swaps what waits into `taken` (emptied first).
  Next Wait(std::chrono::seconds idle, Packets& taken);
  // Each packet to the receiver; false when stopped part way.
  bool HandOver(IReceiver& receiver, const Packets& taken);

  ReceptionStart start_;
  ReceiverMaker maker_;
  std::mutex mu_;
  std::condition_variable cv_;
  Packets queue_;
  std::size_t in_hand_ = 0;  // the bytes the thread took last and works on: they count to the bound
  bool ended_ = false;
  std::atomic<bool> stopped_{false};  // also read between the packets of a batch
  std::atomic<bool> finished_{false};
  std::thread thread_;  // last: it starts once everything above is there
};

// The receiver that RTTCID lists for the type, made through the repository.
IReceiver* ReceiverFromRegistry(std::uint16_t type);

}  // namespace tovra::qpm
