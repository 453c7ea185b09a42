// DatagramRouter: what becomes of each datagram the protocol manager reads.
//
// - Control fragments are assembled; a whole control message of a sending
//   not yet seen starts a reception (an earlier sending of the same
//   transmission that still runs is told to end first).
// - Data and end datagrams go to the reception of their sending; those of a
//   sending without one (finished, or never named by a control fragment)
//   are dropped.
// - The data of a sending whose control message is still being put
//   together is held, and handed to its reception, ahead of what follows,
//   when the message comes whole: at a loss a message of many fragments
//   often lacks one after its opening copies, and a sender repeats each only
//   now and then among its data. What is held is bounded (kEarlyBytes for
//   all sendings, kEarlySourceBytes for one sender's, in packet queues of
//   the router's own blocks); what does not fit is dropped, and so is
//   what is held once the assembly gives the message up or the sending's
//   end comes first. A sending that lost packets so logs their count once.
// - Datagrams come in batches (what one read of the socket took). Each
//   reception is handed its data packets of a batch together, in their
//   order, before its end and before a new sending of its transmission
//   starts; so the batching changes only how often a reception is woken.
// - A reception's thread is not woken for every batch: its packets gather
//   until kWakeBytes of them wait or the first of them has waited
//   kWakeAfter (WakeDue, which the receive thread calls each turn), and its
//   end wakes it at once. Several transmissions at once would otherwise cost
//   a wake-up of a thread each in every batch: a system call on the receive
//   thread, and as often a thread that takes the processor from it while
//   the datagrams pile up in the socket.
// - A finished sending is remembered, so that the repeats of its control
//   message and its end do not start it again; a new sending of the same
//   transmission (a retransmission) does.
// - A high-speed transmission (type 69) has no control message: its packets,
//   control and data alike, come as data datagrams, and the first control
//   packet (packet number 1) of a sending not yet seen starts its reception
//   with that packet as the start message. When its receiver refuses that
//   packet, a later copy of packet 1 starts the sending again.
// - Transmission types other than these two are not taken.
// - A data datagram too short for its packet number (type 2: 8 bytes, type
//   69: the high-speed packet header) is refused, as is a control fragment
//   that the assembly does not take for its shape; each such refusal is
//   counted by cause and logged, once a minute for a cause and a sender,
//   with the count (qpm_log.h).
// - Reception slots are shared: when all are taken, the reception that has
//   been given nothing for longest (its last data datagram, or its start)
//   gives way to the new sending. It is ended as its idle time would end it
//   (its receiver post-processed; what it took stays for a retransmission)
//   and its sending remembered as finished, so that its repeats do not
//   take the slot back; one line says so. A reception that gave way ends on
//   its own thread, without keeping the receive thread; while as many as
//   there are slots are still ending, a new sending is refused instead,
//   and a later repeat of it may find room.
//
// Everything is bounded: receptions at once and those ending, partial
// control messages, and the finished sendings remembered. One thread (the
// protocol manager's receive thread) calls it.
#pragma once

#include "outside/qpm/control_assembly.h"
#include "outside/qpm/packet_blocks.h"
#include "outside/qpm/reception.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tovra::qpm {

class DatagramRouter {
 public:
  static constexpr std::size_t kMaxReceptions = 32;
  static constexpr std::size_t kFinishedRemembered = 1024;
  using Clock = std::chrono::steady_clock;
  // A reception's thread is woken once this many bytes of its packets wait
  // (a packet block's worth, packet_blocks.h), or once the first of them has
  // waited kWakeAfter: a transmission at 25 MB a second gathers some 250 kB.
  static constexpr std::size_t kWakeBytes = 256u << 10;
  static constexpr std::chrono::milliseconds kWakeAfter{10};
  // Data held for sendings whose control message is not whole yet: some
  // seconds of a sending at 10 MB a second, the time a fragment of a
  // message of a few hundred takes to come round again.
  static constexpr std::size_t kEarlyBytes = 64u << 20;
  static constexpr std::size_t kEarlySourceBytes = 32u << 20;

  // Why a datagram was refused (its shape) or a sending found no slot.
  enum Cause : std::size_t { kShortData, kFragmentShape, kTooManyFragments, kOtherType, kNoSlot, kCauses };

  explicit DatagramRouter(ReceptionFactory factory);
  ~DatagramRouter();
  DatagramRouter(const DatagramRouter&) = delete;
  DatagramRouter& operator=(const DatagramRouter&) = delete;

  // The datagrams' bodies need to be valid for the call only; `now` is
  // when they were read.
  void OnDatagrams(std::span<const Datagram> batch, Clock::time_point now = Clock::now());
  void OnDatagram(const Datagram& d) { OnDatagrams({&d, 1}); }
  // Wakes each reception whose packets have waited kWakeAfter by now.
  void WakeDue(Clock::time_point now = Clock::now());
  // When the packets that wait longest unwoken are due (WakeDue); none when
  // no packet waits so.
  std::optional<Clock::time_point> NextWake() const;
  // Forgets the receptions that have finished, remembering their sendings.
  void Reap();
  // Stops every reception and waits for each.
  void StopAll();

  std::size_t Receptions() const { return active_.size(); }
  // Receptions that gave way and have not yet finished.
  std::size_t Leaving() const { return leaving_.size(); }
  const ControlAssembly& Assembly() const { return assembly_; }
  std::uint64_t Refused(Cause c) const { return refused_[c]; }
  std::uint64_t GaveWay() const { return gave_way_; }
  // What the held data costs now, and the data packets of sendings without
  // a reception yet that were dropped so far.
  std::size_t EarlyBytes() const { return early_bytes_; }
  std::uint64_t EarlyDropped() const { return early_dropped_; }

 private:
  struct Active {
    SendingKey key;
    std::unique_ptr<Reception> reception;
    std::vector<std::span<const std::uint8_t>> pending;  // this batch's packets, not yet handed over
    std::uint64_t last = 0;  // the datagram count when it was started or given data last
    std::size_t unwoken = 0;   // the bytes handed over since its thread was last woken
    Clock::time_point since;   // when the first of them was handed over
  };
  // The data of a sending whose control message is not whole yet.
  struct Early {
    SendingKey key;
    std::uint32_t source = 0;  // of its first packet
    std::unique_ptr<PacketQueue> queue;
    std::uint64_t packets = 0;  // in the queue
    std::uint64_t dropped = 0;  // beyond the bounds
  };
  void Route(const Datagram& d);
  // Holds d for its sending, within the bounds.
  void Hold(const Datagram& d);
  // The held data of that sending, taken out; empty when there is none.
  std::optional<Early> TakeEarly(const SendingKey& key);
  // Lets held data go, counting and logging what is lost.
  void LetGo(const Early& e, std::uint64_t lost, const char* why);
  // Lets go the held data of sendings whose message the assembly gave up.
  void LetGoAbandoned();
  // Hands a new reception the data held for its sending.
  void HandEarly(Active& a, const Early& e);
  // Hands a reception this batch's packets, waking its thread when they are due.
  void Hand(Active& a);
  void Give(Active& a, std::span<const std::span<const std::uint8_t>> packets);
  static void Wake(Active& a);
  // The sender's end, or the reception has to go: what waits is handed over first.
  void EndSending(Active& a);
  bool Finished(const SendingKey& key) const;
  void Remember(const SendingKey& key);
  void OnControl(const Datagram& d);
  void Start(const Datagram& d, std::vector<std::uint8_t> message);
  // Frees a slot for d's sending: false when none can be freed now.
  bool MakeRoom(const Datagram& d);
  void Refuse(Cause c, const Datagram& d);

  ReceptionFactory factory_;
  ControlAssembly assembly_;
  std::map<std::uint32_t, Active> active_;  // by transmission id
  std::vector<std::unique_ptr<Reception>> leaving_;  // gave way, ending on their own threads
  std::deque<SendingKey> finished_;
  std::uint64_t seen_ = 0;  // datagrams routed
  Clock::time_point now_;   // when the batch being routed was read
  std::uint64_t refused_[kCauses] = {};
  std::uint64_t gave_way_ = 0;
  PacketBlockPool early_blocks_;  // before early_, whose queues give their blocks back to it
  std::vector<Early> early_;  // at most one a partial control message
  std::size_t early_bytes_ = 0;
  std::uint64_t early_dropped_ = 0;
};

}  // namespace tovra::qpm
