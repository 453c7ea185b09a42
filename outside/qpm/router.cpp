#include "outside/qpm/router.h"

#include "component/receiver.h"
#include "component/hs_first_packet.h"
#include "outside/qpm/qpm_log.h"

#include <algorithm>
#include <string>

namespace tovra::qpm {
namespace {

// The bytes a data datagram needs for its packet number.
std::size_t ShortestData(std::uint16_t type) { return type == kHighSpeedTransmissionType ? hs::kPacketHeaderSize : 8; }

std::string SendingText(const SendingKey& key) {
  return "transmission " + std::to_string(key.transmission_id) + " (sending " + std::to_string(key.sending) + ")";
}

}  // namespace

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

void DatagramRouter::OnDatagrams(std::span<const Datagram> batch, Clock::time_point now) {
  now_ = now;
  for (const Datagram& d : batch) Route(d);
  for (auto& [id, a] : active_) Hand(a);
}

void DatagramRouter::Hand(Active& a) {
  if (a.pending.empty()) return;
  a.reception->Deliver(a.pending);
  if (a.unwoken == 0) a.since = now_;
  // A data packet holds its number, so that every packet counts.
  for (const std::span<const std::uint8_t> p : a.pending) a.unwoken += p.size();
  a.pending.clear();
  if (a.unwoken >= kWakeBytes || now_ - a.since >= kWakeAfter) Wake(a);
}

void DatagramRouter::Wake(Active& a) {
  a.reception->Wake();
  a.unwoken = 0;
}

void DatagramRouter::EndSending(Active& a) {
  Hand(a);
  a.unwoken = 0;  // the end wakes its thread
  a.reception->End();
}

void DatagramRouter::WakeDue(Clock::time_point now) {
  for (auto& [id, a] : active_) {
    if (a.unwoken > 0 && now - a.since >= kWakeAfter) Wake(a);
  }
}

std::optional<DatagramRouter::Clock::time_point> DatagramRouter::NextWake() const {
  std::optional<Clock::time_point> next;
  for (const auto& [id, a] : active_) {
    if (a.unwoken > 0 && (!next || a.since + kWakeAfter < *next)) next = a.since + kWakeAfter;
  }
  return next;
}

void DatagramRouter::Refuse(Cause c, const Datagram& d) {
  ++refused_[c];
  static constexpr const char* kTexts[kCauses] = {
      "datagrams refused: data too short for its packet number",
      "datagrams refused: a control fragment that does not lie inside its message",
      "datagrams refused: a control fragment of a message of more fragments than one may have",
      "datagrams refused: a transmission type that is not received",
      "sendings refused: every reception slot is taken and as many receptions are still ending",
  };
  if (c == kNoSlot) {
    // Once a minute for the sending, whoever sends it.
    LogRepeated(kTexts[c], (std::uint64_t{d.key.transmission_id} << 32) | d.key.sending,
                std::string(kTexts[c]) + ": " + SendingText(d.key));
    return;
  }
  LogRepeated(kTexts[c], d.source, std::string(kTexts[c]) + " (from " + AddressText(d.source) + ")");
}

void DatagramRouter::Route(const Datagram& d) {
  ++seen_;
  const bool high_speed = d.type == kHighSpeedTransmissionType;
  if (d.type != kFileTransmissionType && !high_speed) {
    Refuse(kOtherType, d);
    return;
  }
  if (d.kind == Kind::kControl) {
    if (!high_speed) OnControl(d);
    return;
  }
  if (d.kind == Kind::kData && d.body.size() < ShortestData(d.type)) {
    Refuse(kShortData, d);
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
    it->second.last = seen_;
  } else {
    EndSending(it->second);
  }
}

void DatagramRouter::OnControl(const Datagram& d) {
  auto it = active_.find(d.key.transmission_id);
  if ((it != active_.end() && it->second.key == d.key) || Finished(d.key)) return;  // a repeat
  ControlAssembly::Refusal why = ControlAssembly::Refusal::kNone;
  std::optional<std::vector<std::uint8_t>> message = assembly_.Add(d, ControlAssembly::Clock::now(), &why);
  if (why == ControlAssembly::Refusal::kShape) Refuse(kFragmentShape, d);
  if (why == ControlAssembly::Refusal::kTooManyFragments) Refuse(kTooManyFragments, d);
  if (message) Start(d, std::move(*message));
}

bool DatagramRouter::MakeRoom(const Datagram& d) {
  if (leaving_.size() >= kMaxReceptions) {
    Refuse(kNoSlot, d);
    return false;
  }
  auto idle = std::min_element(active_.begin(), active_.end(),
                               [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
  Active& a = idle->second;
  EndSending(a);
  Remember(a.key);
  ++gave_way_;
  LogRepeated("a reception gave way", (std::uint64_t{a.key.transmission_id} << 32) | a.key.sending,
              SendingText(a.key) + " gave way to " + SendingText(d.key) + ": every reception slot was taken and " +
                  std::to_string(seen_ - a.last) + " datagrams had come since it was given any");
  leaving_.push_back(std::move(a.reception));
  active_.erase(idle);
  return true;
}

void DatagramRouter::Start(const Datagram& d, std::vector<std::uint8_t> message) {
  auto it = active_.find(d.key.transmission_id);
  ReceptionStart start;
  start.type = d.type;
  start.key = d.key;
  start.message = std::move(message);
  if (it != active_.end()) {
    // A new sending of a transmission still being received.
    EndSending(it->second);
    Remember(it->second.key);
    start.previous = std::move(it->second.reception);
    active_.erase(it);
  } else {
    Reap();
    if (active_.size() >= kMaxReceptions && !MakeRoom(d)) return;  // a later repeat may find room
  }
  std::unique_ptr<Reception> reception = factory_(std::move(start));
  if (!reception) {
    Remember(d.key);
    return;
  }
  active_[d.key.transmission_id] = Active{d.key, std::move(reception), {}, seen_, 0, now_};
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
  std::erase_if(leaving_, [](const std::unique_ptr<Reception>& r) { return r->Finished(); });
  assembly_.Expire();
}

void DatagramRouter::StopAll() {
  for (auto& [id, a] : active_) a.reception->Stop();
  for (auto& r : leaving_) r->Stop();
  for (auto& [id, a] : active_) Remember(a.key);
  active_.clear();  // each reception waits for its thread as it goes
  leaving_.clear();
}

}  // namespace tovra::qpm
