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
// the network would drop it.
#pragma once

#include "component/receiver.h"
#include "outside/qpm/reception.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tovra::qpm {

class ReceiverReception final : public Reception {
 public:
  static constexpr std::size_t kMaxQueuedBytes = 32u << 20;

  // Makes the receiver of a type; null when there is none.
  using ReceiverMaker = std::function<IReceiver*(std::uint16_t type)>;

  ReceiverReception(ReceptionStart start, ReceiverMaker maker);
  ~ReceiverReception() override;

  void Deliver(std::span<const std::uint8_t> packet) override;
  void End() override;
  void Stop() override;
  bool Finished() const override { return finished_.load(); }

 private:
  enum class Next { kPacket, kEnd, kIdle, kStop };
  void Run();
  Next Wait(std::chrono::seconds idle, std::vector<std::uint8_t>& packet);

  ReceptionStart start_;
  ReceiverMaker maker_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::size_t queued_bytes_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
  std::atomic<bool> finished_{false};
  std::thread thread_;  // last: it starts once everything above is there
};

// The receiver that RTTCID lists for the type, made through the repository.
IReceiver* ReceiverFromRegistry(std::uint16_t type);

}  // namespace tovra::qpm
