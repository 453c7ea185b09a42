#include "outside/qpm/router.h"

#include "component/receiver.h"
#include "component/hs_first_packet.h"

#include <algorithm>

namespace tovra::qpm {

DatagramRouter::DatagramRouter(ReceptionFactory factory) : factory_(std::move(factory)) {}

DatagramRouter::~DatagramRouter() { StopAll(); }

bool DatagramRouter::Finished(const SendingKey& key) const {
  return std::find(finished_.begin(), finished_.end(), key) != finished_.end();
}

void DatagramRouter::Remember(const SendingKey& key) {
  if (Finished(key)) return;
  finished_.push_back(key);
  if (finished_.size() > kFinishedRemembered) finished_.pop_front();
}

void DatagramRouter::OnDatagrams(std::span<const Datagram> batch) {
  for (const Datagram& d : batch) Route(d);
  for (auto& [id, a] : active_) Hand(a);
}

void DatagramRouter::Hand(Active& a) {
  if (a.pending.empty()) return;
  a.reception->Deliver(a.pending);
  a.pending.clear();
}

void DatagramRouter::Route(const Datagram& d) {
  const bool high_speed = d.type == kHighSpeedTransmissionType;
  if (d.type != kFileTransmissionType && !high_speed) return;
  if (d.kind == Kind::kControl) {
    if (!high_speed) OnControl(d);
    return;
  }
  auto it = active_.find(d.key.transmission_id);
  if (it != active_.end() && it->second.key == d.key && it->second.reception->StartRefused()) {
    // Its receiver refused packet 1 and is closed; a later copy of packet 1
    // may still be taken, by a receiver of its own.
    if (d.kind != Kind::kData || !hs::IsFirstPacket(d.body)) return;
    active_.erase(it);
    it = active_.end();
  }
  if (it == active_.end() || !(it->second.key == d.key)) {
    // A high-speed sending starts with its first control packet.
    if (high_speed && d.kind == Kind::kData && hs::IsFirstPacket(d.body) && !Finished(d.key)) {
      Start(d, std::vector<std::uint8_t>(d.body.begin(), d.body.end()));
    }
    return;
  }
  if (d.kind == Kind::kData) {
    it->second.pending.push_back(d.body);
  } else {
    Hand(it->second);
    it->second.reception->End();
  }
}

void DatagramRouter::OnControl(const Datagram& d) {
  auto it = active_.find(d.key.transmission_id);
  if ((it != active_.end() && it->second.key == d.key) || Finished(d.key)) return;  // a repeat
  std::optional<std::vector<std::uint8_t>> message = assembly_.Add(d);
  if (message) Start(d, std::move(*message));
}

void DatagramRouter::Start(const Datagram& d, std::vector<std::uint8_t> message) {
  auto it = active_.find(d.key.transmission_id);
  ReceptionStart start;
  start.type = d.type;
  start.key = d.key;
  start.message = std::move(message);
  if (it != active_.end()) {
    // A new sending of a transmission still being received.
    Hand(it->second);
    it->second.reception->End();
    Remember(it->second.key);
    start.previous = std::move(it->second.reception);
    active_.erase(it);
  } else {
    Reap();
    if (active_.size() >= kMaxReceptions) return;  // a later repeat may find room
  }
  std::unique_ptr<Reception> reception = factory_(std::move(start));
  if (!reception) {
    Remember(d.key);
    return;
  }
  active_[d.key.transmission_id] = Active{d.key, std::move(reception), {}};
}

void DatagramRouter::Reap() {
  for (auto it = active_.begin(); it != active_.end();) {
    if (it->second.reception->Finished()) {
      // A sending whose start was refused is not over: a later start may be taken.
      if (!it->second.reception->StartRefused()) Remember(it->second.key);
      it = active_.erase(it);
    } else {
      ++it;
    }
  }
}

void DatagramRouter::StopAll() {
  for (auto& [id, a] : active_) a.reception->Stop();
  for (auto& [id, a] : active_) Remember(a.key);
  active_.clear();  // each reception waits for its thread as it goes
}

}  // namespace tovra::qpm
