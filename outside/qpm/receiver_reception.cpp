#include "outside/qpm/receiver_reception.h"

#include "component/receiver.h"
#include "component/repository.h"
#include "outside/qpm/control_packet.h"
#include "outside/qpm/qpm_log.h"
#include "receiver/class_id_list.h"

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

ReceiverReception::ReceiverReception(ReceptionStart start, ReceiverMaker maker)
    : start_(std::move(start)), maker_(std::move(maker)), thread_([this] { Run(); }) {}

ReceiverReception::~ReceiverReception() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void ReceiverReception::Deliver(std::span<const std::uint8_t> packet) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (ended_ || stopped_ || queued_bytes_ + packet.size() > kMaxQueuedBytes) return;
    queue_.emplace_back(packet.begin(), packet.end());
    queued_bytes_ += packet.size();
  }
  cv_.notify_one();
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

ReceiverReception::Next ReceiverReception::Wait(std::chrono::seconds idle, std::vector<std::uint8_t>& packet) {
  std::unique_lock<std::mutex> lock(mu_);
  const bool woke = cv_.wait_for(lock, idle, [&] { return stopped_ || !queue_.empty() || ended_; });
  if (stopped_) return Next::kStop;
  if (!queue_.empty()) {
    packet = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= packet.size();
    return Next::kPacket;
  }
  return woke ? Next::kEnd : Next::kIdle;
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
  if (accepted != 0 && accepted != kNothingToReceive) {
    // Such as temporary data that finds no room on its disk.
    LogError("transmission " + std::to_string(start_.key.transmission_id) + " refused by its receiver (" +
             std::to_string(accepted) + ")");
  }
  bool postProcess = accepted == 0 || accepted == kNothingToReceive;
  if (accepted == 0) {
    const std::chrono::seconds idle = IdleTimeout(receiver->GetTimeout());
    std::vector<std::uint8_t> data;
    for (Next next = Wait(idle, data); next != Next::kEnd && next != Next::kIdle; next = Wait(idle, data)) {
      if (next == Next::kStop) {
        postProcess = false;
        break;
      }
      receiver->OnDataPacket(data.data(), static_cast<std::int32_t>(data.size()));
    }
  }
  if (postProcess) receiver->PostProcess();
  receiver->Close();
  receiver->Release();
  finished_ = true;
}

}  // namespace tovra::qpm
