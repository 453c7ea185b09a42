#include "outside/qpm/receiver_reception.h"

#include "component/receiver.h"
#include "component/repository.h"
#include "outside/qpm/control_packet.h"
#include "outside/qpm/qpm_log.h"
#include "outside/qpm/receive_priority.h"
#include "outside/qpm/reception_end.h"
#include "plugin/class_id_list.h"
#include "component/receive_results.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <string>

namespace tovra::qpm {
namespace {


// The calling thread's work is writing in bulk, not answering at once: woken,
// it waits for its turn on the processor instead of taking it from the
// thread that ran there, which is often the receive thread, whose socket
// fills while it is held off. On a busy machine it runs ahead of ordinary
// work (kReceptionNice): a reception whose writes wait fills its queue as
// surely as a receive thread that waits fills the socket. Without the
// policy or the priority (a system that refuses them) the thread runs as it
// would.
void RunInBulk() {
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
  RaisePriority(kReceptionNice);
}

std::chrono::seconds IdleTimeout(int seconds) {
  if (seconds <= 0) seconds = 120;
  return std::chrono::seconds(std::min(seconds, 3600));
}

}  // namespace

IReceiver* ReceiverFromRegistry(std::uint16_t type) {
  zqID clsid{};
  void* out = nullptr;
  if (RTTCID.Lookup(type, &clsid) != 0 ||
      Repository::CreateInstance(clsid, nullptr, IReceiver::IID, &out) != REP_OK) {
    return nullptr;
  }
  return static_cast<IReceiver*>(out);
}

StartLine::StartLine() : thread_([this] { Run(); }) {}

StartLine::~StartLine() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

bool StartLine::Queue(ReceiverReception* r) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (waiting_.size() >= kMaxWaiting) return false;
    waiting_.push_back(r);
  }
  cv_.notify_one();
  return true;
}

void StartLine::Withdraw(ReceiverReception* r) {
  std::unique_lock<std::mutex> lock(mu_);
  std::erase(waiting_, r);
  done_cv_.wait(lock, [&] { return current_ != r; });
}

void StartLine::Run() {
  RunInBulk();  // and so the reception threads it starts
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping
    ReceiverReception* r = waiting_.front();
    waiting_.pop_front();
    current_ = r;
    lock.unlock();
    // A start taken goes on on its own thread; one refused is over here.
    if (r->Begin()) r->thread_ = std::thread([r] { r->Continue(); });
    lock.lock();
    current_ = nullptr;
    done_cv_.notify_all();
  }
}

ReceiverReception::ReceiverReception(ReceptionStart start, ReceiverMaker maker, QueueBudget& shared,
                                     std::size_t own_limit, StartLine* line)
    : start_(std::move(start)),
      maker_(std::move(maker)),
      shared_(shared),
      own_limit_(own_limit),
      queue_(shared.Blocks()) {
  if (!line || start_.previous) {
    // Waiting for the earlier sending would hold up every start of the line.
    thread_ = std::thread([this] {
      RunInBulk();
      start_.previous.reset();  // waits for the earlier sending's receiver to close
      if (Begin()) Continue();
    });
    return;
  }
  if (line->Queue(this)) {
    line_ = line;
    return;
  }
  LogRepeated("starts refused: too many receptions wait to start", start_.key.transmission_id,
              "transmission " + std::to_string(start_.key.transmission_id) + " not started: " +
                  std::to_string(StartLine::kMaxWaiting) + " receptions already wait to start");
  start_refused_ = true;  // a later copy of its start may be taken
  finished_ = true;
}

ReceiverReception::~ReceiverReception() {
  Stop();
  if (line_) line_->Withdraw(this);
  if (thread_.joinable()) thread_.join();
  shared_.Give(in_hand_ + queue_.Held());
}

void ReceiverReception::Deliver(std::span<const std::span<const std::uint8_t>> packets) {
  // Its thread takes them when the router wakes it (Wake), not at each batch.
  std::lock_guard<std::mutex> lock(mu_);
  if (ended_ || stopped_) return;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const std::span<const std::uint8_t> p = packets[i];
    const std::size_t cost = PacketQueue::Cost(p.size());
    const bool own = in_hand_ + queue_.Held() + cost <= own_limit_;
    const bool taken = own && shared_.Take(cost);
    if (!taken || !queue_.Push(p)) {
      if (taken) shared_.Give(cost);
      // The rest of the batch too: the packets that get through stay in order.
      if (dropped_ == 0) dropped_by_shared_ = own;
      dropped_ += packets.size() - i;
      break;
    }
  }
}

void ReceiverReception::Wake() {
  // What it is to take was queued under the lock, and its thread looks at
  // the queue under the lock before it waits: no lock needed to wake it.
  cv_.notify_one();
}

std::uint64_t ReceiverReception::DroppedPackets() {
  std::lock_guard<std::mutex> lock(mu_);
  return dropped_;
}

void ReceiverReception::End() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ended_ = true;
  }
  cv_.notify_one();
}

void ReceiverReception::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
  }
  cv_.notify_one();
}

ReceiverReception::Next ReceiverReception::Wait(std::chrono::seconds idle, PacketQueue& taken) {
  taken.Clear();  // its blocks back to the pool, for the packets to come
  std::unique_lock<std::mutex> lock(mu_);
  shared_.Give(in_hand_);
  in_hand_ = 0;
  const bool woke = cv_.wait_for(lock, idle, [&] { return stopped_ || !queue_.Empty() || ended_; });
  if (stopped_) return Next::kStop;
  if (!queue_.Empty()) {
    queue_.Swap(taken);
    in_hand_ = taken.Held();
    return Next::kPackets;
  }
  return woke ? Next::kEnd : Next::kIdle;
}

bool ReceiverReception::ReceiverHasAll() {
  void* out = nullptr;
  if (receiver_->QueryInterface(IReceptionOutcome::IID, &out) != REP_OK || !out) return false;
  auto* outcome = static_cast<IReceptionOutcome*>(out);
  const bool all = outcome->HasAll();
  outcome->Release();
  return all;
}

void ReceiverReception::CloseIntake(PacketQueue& taken) {
  taken.Clear();
  std::lock_guard<std::mutex> lock(mu_);
  ended_ = true;
  shared_.Give(in_hand_ + queue_.Held());
  in_hand_ = 0;
  queue_.Clear();
}

bool ReceiverReception::HandOver(IReceiver& receiver, const PacketQueue& taken, PacketTally& tally) {
  return taken.ForEach([&](std::span<const std::uint8_t> p) {
    if (stopped_) return false;
    if (receiver.OnDataPacket(p.data(), static_cast<std::int32_t>(p.size())) >= 0) tally.Took(p);
    return true;
  });
}

bool ReceiverReception::Begin() {
  end_.id = start_.key.transmission_id;
  end_.type = start_.type;
  std::uint64_t announced = 0;
  if (start_.type == kFileTransmissionType) {
    if (const std::optional<ControlHead> head = ReadControlHead(start_.message)) {
      end_.name = head->name;
      end_.announced = announced = head->cycle_packets;
    }
  }
  IReceiver* receiver = maker_ && !stopped_ ? maker_(start_.type) : nullptr;
  ControlPacket* packet = nullptr;
  if (receiver) {
    packet = start_.type == kHighSpeedTransmissionType ? ControlPacket::CreateRaw(std::move(start_.message))
                                                           : ControlPacket::Create(std::move(start_.message));
  }
  if (!receiver || !packet) {
    delete packet;
    if (receiver) receiver->Release();
    if (!receiver && !stopped_) {
      end_.outcome = ReceptionEnd::Outcome::kNoReceiver;
      LogEnd();
    }
    finished_ = true;
    return false;
  }
  packet->AddRef();
  accepted_ = receiver->OnControlPacket(start_.key.transmission_id, packet->Object(), 0);
  packet->Release();  // the receiver keeps its own reference as long as it needs one
  receiver_ = receiver;
  // The tally is made only for a transmission its receiver took on, so that
  // its size stays within what the receiver's own budget admitted.
  tally_ = PacketTally(accepted_ == RCV_OK ? announced : 0);
  end_.tally = &tally_;
  if (accepted_ == RCV_NOTHINGTORECEIVE) end_.outcome = ReceptionEnd::Outcome::kNothingToReceive;
  if (accepted_ != RCV_OK && accepted_ != RCV_NOTHINGTORECEIVE) {
    // Such as temporary data that finds no room on its disk; the receiver's
    // diagnostic line tells which of the causes a number stands for, and the
    // reception's end line says it was refused.
    end_.outcome = ReceptionEnd::Outcome::kRefused;
    end_.answer = accepted_;
    start_refused_ = start_.type == kHighSpeedTransmissionType;
    Over();
    return false;
  }
  return true;
}

void ReceiverReception::Continue() {
  bool post_process = true;
  if (accepted_ == RCV_OK) {
    const std::chrono::seconds idle = IdleTimeout(receiver_->GetTimeout());
    PacketQueue taken(shared_.Blocks());
    Next next = Wait(idle, taken);
    while (next == Next::kPackets) {
      if (!HandOver(*receiver_, taken, tally_)) {
        next = Next::kStop;
      } else if (ReceiverHasAll()) {
        // The rest of the sending (the parity of files already whole, say)
        // would change nothing: the chain need not wait for its end.
        CloseIntake(taken);
        end_.outcome = ReceptionEnd::Outcome::kHadAll;
        next = Next::kEnd;
      } else {
        next = Wait(idle, taken);
      }
    }
    post_process = next != Next::kStop;
    if (!post_process) end_.outcome = ReceptionEnd::Outcome::kStopped;
  }
  if (post_process) {
    receiver_->PostProcess();
    void* out = nullptr;
    if (receiver_->QueryInterface(IReceptionOutcome::IID, &out) == REP_OK && out) {
      auto* outcome = static_cast<IReceptionOutcome*>(out);
      end_.status = outcome->TransmissionStatus();
      outcome->Release();
    }
  }
  Over();
}

void ReceiverReception::Over() {
  receiver_->Close();
  receiver_->Release();
  receiver_ = nullptr;
  LogEnd();
  LogDropped();
  finished_ = true;
}

void ReceiverReception::LogEnd() {
  const ReceptionLine line = DescribeReceptionEnd(end_);
  LogLimited(line.type, line.level, line.cause, end_.id, line.text);
}

void ReceiverReception::LogDropped() {
  std::uint64_t dropped = 0;
  bool shared = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dropped = dropped_;
    shared = dropped_by_shared_;
  }
  if (dropped == 0) return;
  LogRepeated("packets dropped while a receiver was behind", start_.key.transmission_id,
              "transmission " + std::to_string(start_.key.transmission_id) + ": " + std::to_string(dropped) +
                  " packets dropped while its receiver was behind (first at the bound of " +
                  (shared ? "all receptions' packets" : "its own packets") + ")");
}

}  // namespace tovra::qpm
