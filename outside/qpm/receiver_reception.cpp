#include "outside/qpm/receiver_reception.h"

#include "component/receiver.h"
#include "component/repository.h"
#include "outside/qpm/control_packet.h"
#include "outside/qpm/qpm_log.h"
#include "plugin/class_id_list.h"
#include "component/receive_results.h"

#include <algorithm>
#include <string>

namespace tovra::qpm {
namespace {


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

ReceiverReception::ReceiverReception(ReceptionStart start, ReceiverMaker maker, QueueBudget& shared,
                                     std::size_t own_limit)
    : start_(std::move(start)),
      maker_(std::move(maker)),
      shared_(shared),
      own_limit_(own_limit),
      queue_(shared.Blocks()),
      thread_([this] { Run(); }) {}

ReceiverReception::~ReceiverReception() {
  Stop();
  if (thread_.joinable()) thread_.join();
  shared_.Give(in_hand_ + queue_.Held());
}

void ReceiverReception::Deliver(std::span<const std::span<const std::uint8_t>> packets) {
  {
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

bool ReceiverReception::HandOver(IReceiver& receiver, const PacketQueue& taken) {
  return taken.ForEach([&](std::span<const std::uint8_t> p) {
    if (stopped_) return false;
    receiver.OnDataPacket(p.data(), static_cast<std::int32_t>(p.size()));
    return true;
  });
}

void ReceiverReception::Run() {
  start_.previous.reset();  // waits for the earlier sending's receiver to close
  IReceiver* receiver = maker_ ? maker_(start_.type) : nullptr;
  ControlPacket* packet = nullptr;
  if (receiver) {
    packet = start_.type == kHighSpeedTransmissionType ? ControlPacket::CreateRaw(std::move(start_.message))
                                                           : ControlPacket::Create(std::move(start_.message));
  }
  if (!receiver || !packet) {
    delete packet;
    if (receiver) receiver->Release();
    finished_ = true;
    return;
  }
  packet->AddRef();
  const int accepted = receiver->OnControlPacket(start_.key.transmission_id, packet->Object(), 0);
  packet->Release();  // the receiver keeps its own reference as long as it needs one
  if (accepted != RCV_OK && accepted != RCV_NOTHINGTORECEIVE) {
    // Such as temporary data that finds no room on its disk; the receiver's
    // diagnostic line tells which of the causes a number stands for.
    LogError("transmission " + std::to_string(start_.key.transmission_id) + " refused by its receiver (" +
             std::to_string(accepted) + " " + ReceiverResultName(accepted) + ")");
  }
  bool post_process = accepted == RCV_OK || accepted == RCV_NOTHINGTORECEIVE;
  start_refused_ = !post_process && start_.type == kHighSpeedTransmissionType;
  if (accepted == RCV_OK) {
    const std::chrono::seconds idle = IdleTimeout(receiver->GetTimeout());
    PacketQueue taken(shared_.Blocks());
    Next next = Wait(idle, taken);
    while (next == Next::kPackets) next = HandOver(*receiver, taken) ? Wait(idle, taken) : Next::kStop;
    post_process = next != Next::kStop;
  }
  if (post_process) receiver->PostProcess();
  receiver->Close();
  receiver->Release();
  LogDropped();
  finished_ = true;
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
  LogError("transmission " + std::to_string(start_.key.transmission_id) + ": " + std::to_string(dropped) +
           " packets dropped while its receiver was behind (first at the bound of " +
           (shared ? "all receptions' packets" : "its own packets") + ")");
}

}  // namespace tovra::qpm
