// ProtocolManager: the component QPM that the service creates, starts,
// updates and stops (IServiceControl). It receives transmissions as UDP
// datagrams (docs/wire_format.md) on the station's receive channels
// (channels.h) and drives one receiver per transmission (router.h,
// receiver_reception.h).
//
// - Start opens every channel and starts the receive thread: 0, or -1 when
//   a channel could not be opened (the others receive all the same) or when
//   it was started before.
// - Update reads the channels again: opens the new ones (joining their
//   groups), closes the removed ones (leaving theirs), keeps the others
//   open; 0 or -1 as Start. When it returns, removed channels take nothing
//   more.
// - Stop ends the receive thread and closes every receiver that is still
//   receiving without post-processing, so that a retransmission can
//   complete what it took in. Then the channels are closed; the object is
//   not started again.
//
// A channel that cannot be opened is logged through the service's Logger,
// and so, as it opens, is the receive buffer each channel got. Such a
// channel (a unicast port another program held, an interface not yet up) is
// tried again by the receive thread every kRetryChannels, silently, until it
// opens, with one line then, or until an Update reads the channels again.
//
// Receptions start on the manager's one StartLine (receiver_reception.h),
// so that starts the receivers refuse cost no thread each. The receive
// thread also tells, every few seconds, the counts of repeated lines left
// out (qpm_log.h) and of the datagrams a batch passed over, and every
// second the datagrams a channel's socket dropped for a full buffer.
//
// The receive thread takes each channel's datagrams in batches
// (datagram_batch.h), each reception woken once its packets have gathered
// (router.h), and waits only in poll, when no channel has a datagram waiting
// (at most until gathered packets are due): it never sleeps while datagrams
// wait. It is named qpm-receive, and runs at niceness -10 where the service
// may raise its priority (CAP_SYS_NICE, or as far as its limit, RLIMIT_NICE,
// grants), as it is otherwise; it asks
// the kernel for short slices, so that a datagram's arrival gets it onto
// the processor soon (its share stays what its niceness gives).
// Between its turns it gives the packet blocks that have rested since
// PacketBlockPool::kIdle back to the system, a few at a turn
// (packet_blocks.h).
#pragma once

#include "component/service_control.h"
#include "outside/qpm/channel_socket.h"
#include "outside/qpm/receiver_reception.h"
#include "outside/qpm/router.h"
#include "plugin/module.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tovra::qpm {

class ProtocolManager final : public Component<ProtocolManager, IServiceControl> {
 public:
  ProtocolManager();
  // Receivers made by maker instead of from RTTCID.
  explicit ProtocolManager(ReceiverReception::ReceiverMaker maker);
  ~ProtocolManager();
  ProtocolManager(const ProtocolManager&) = delete;
  ProtocolManager& operator=(const ProtocolManager&) = delete;

  static constexpr std::chrono::seconds kRetryChannels{3};

  int Start() override;
  int Stop() override;
  int Update() override;

  // The channels open now.
  std::vector<ReceiveChannel> OpenChannels();

 private:
  int ApplyChannels();
  // The channels that did not open, tried again (on the receive thread).
  void RetryChannels();
  // Tells, for each channel, the datagrams its socket dropped since the last
  // look (on the receive thread).
  void LogSocketDrops();
  void ReceiveLoop();

  ReceiverReception::ReceiverMaker maker_;
  QueueBudget queue_budget_;  // of every reception's packets
  StartLine starts_;          // where receptions start
  bool started_ = false;
  std::mutex update_mu_;  // one Start, Update or Stop at a time
  std::mutex mu_;         // guards the fields below
  std::condition_variable seen_cv_;
  std::vector<std::unique_ptr<ChannelSocket>> sockets_;
  std::vector<ReceiveChannel> failed_;  // wanted, not open
  unsigned generation_ = 0;  // bumped at each change of sockets_
  unsigned seen_ = 0;        // the generation the receive thread polls
  bool stopping_ = false;
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace tovra::qpm
