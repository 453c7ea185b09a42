/*
 * Sorts each batch of datagrams by sending and drives one active reception per transmission id.
 * Control fragments are assembled until the message is whole, which starts a reception; data that
 * comes meanwhile is held and handed over first. Later data gathers per reception through the
 * batch, is delivered at its end, and wakes the reception's thread by amount or by age. Sendings
 * that are over are remembered, so that late repeats do not start them anew. Nothing here locks,
 * so the calls must not overlap, and WakeDue has to be called by the time NextWake gives.
 */
#include "outside/qpm/router.h"

#include "component/receiver.h"
#include "component/hs_first_packet.h"
#include "outside/qpm/packet_blocks.h"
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

// The oldest key is forgotten first. A key already there is not added again, so repeats do not
// push others out.
void DatagramRouter::Remember(const SendingKey& key) {
  if (Finished(key)) return;
  finished_.push_back(key);
  if (finished_.size() > kFinishedRemembered) finished_.pop_front();
}

void DatagramRouter::OnDatagrams(std::span<const Datagram> batch, Clock::time_point now) {
  // Set before routing, since Give dates the unwoken packets by it, also when Start hands over
  // early data.
  now_ = now;
  for (const Datagram& d : batch) Route(d);
  // Must run before returning: pending holds spans into the batch's bytes, not copies.
  for (auto& [id, a] : active_) Hand(a);
}

void DatagramRouter::Hand(Active& a) {
  if (a.pending.empty()) return;
  Give(a, a.pending);
  a.pending.clear();
}

void DatagramRouter::Give(Active& a, std::span<const std::span<const std::uint8_t>> packets) {
  a.reception->Deliver(packets);
  // Zero unwoken bytes means nothing waits for a wake, so this batch is the oldest and its time
  // starts the wait. The test must come before the bytes are added.
  if (a.unwoken == 0) a.since = now_;
  // A data packet holds its number, so that every packet counts.
  for (const std::span<const std::uint8_t> p : packets) a.unwoken += p.size();
  if (a.unwoken >= kWakeBytes || now_ - a.since >= kWakeAfter) Wake(a);
}

void DatagramRouter::Hold(const Datagram& d) {
  // Data is held only while fragments of its control message are there; data ahead of the first
  // fragment is dropped without a count.
  if (!assembly_.Assembling(d.key) || Finished(d.key)) return;  // nothing is being built for it
  auto e = std::find_if(early_.begin(), early_.end(), [&](const Early& h) { return h.key == d.key; });
  if (e == early_.end()) {
    // One a partial message: those whose message was given up go first.
    if (early_.size() >= ControlAssembly::kMaxPartial) LetGoAbandoned();
    if (early_.size() >= ControlAssembly::kMaxPartial) return;
    early_.push_back(Early{d.key, d.source, std::make_unique<PacketQueue>(early_blocks_), 0, 0});
    // Found anew, as LetGoAbandoned and push_back may both have invalidated the iterator.
    e = early_.end() - 1;
  }
  const std::size_t cost = PacketQueue::Cost(d.body.size());
  std::size_t sender = 0;
  // Sums what all sendings of the same source hold, so that one source cannot use up the room by
  // spreading over many sendings.
  for (const Early& h : early_) sender += h.source == e->source ? h.queue->Held() : 0;
  // Push comes last, so that a packet over either limit is never queued and early_bytes_ grows
  // only for what was.
  if (early_bytes_ + cost > kEarlyBytes || sender + cost > kEarlySourceBytes || !e->queue->Push(d.body)) {
    ++e->dropped;
    return;
  }
  early_bytes_ += cost;
  ++e->packets;
}

std::optional<DatagramRouter::Early> DatagramRouter::TakeEarly(const SendingKey& key) {
  auto e = std::find_if(early_.begin(), early_.end(), [&](const Early& h) { return h.key == key; });
  if (e == early_.end()) return std::nullopt;
  Early out = std::move(*e);
  early_.erase(e);
  // Hold adds each packet's Cost and this takes off the queue's Held(), so the two must agree for
  // early_bytes_ to come back to zero.
  early_bytes_ -= out.queue->Held();
  return out;
}

void DatagramRouter::LetGo(const Early& e, std::uint64_t lost, const char* why) {
  if (lost == 0) return;
  early_dropped_ += lost;
  // The repeat limit is per sending: the id fills the upper 32 bits and the sending the lower, so
  // id 7, sending 3 gives 0x0000000700000003.
  LogRepeated("data dropped before its control message", (std::uint64_t{e.key.transmission_id} << 32) | e.key.sending,
              SendingText(e.key) + ": " + std::to_string(lost) +
                  " data packets that came before its control message was whole were dropped (" + why + ")");
}

void DatagramRouter::LetGoAbandoned() {
  // Goes backwards because TakeEarly erases: the entries that move down have been looked at
  // already. The key passed is a reference into the erased entry, so TakeEarly may use it only
  // before erasing.
  for (std::size_t i = early_.size(); i-- > 0;) {
    if (assembly_.Assembling(early_[i].key)) continue;
    std::optional<Early> e = TakeEarly(early_[i].key);
    LetGo(*e, e->packets + e->dropped, "its control message was given up");
  }
}

// The spans point into the queue of `e`, which must live until Give returns. Going straight to
// Give, past pending, puts these packets ahead of the current batch's.
void DatagramRouter::HandEarly(Active& a, const Early& e) {
  std::vector<std::span<const std::uint8_t>> packets;
  packets.reserve(e.packets);
  e.queue->ForEach([&](std::span<const std::uint8_t> p) {
    packets.push_back(p);
    return true;
  });
  if (!packets.empty()) Give(a, packets);
  LetGo(e, e.dropped, "beyond what is held for sendings whose control message is not whole yet");
}

void DatagramRouter::Wake(Active& a) {
  a.reception->Wake();
  a.unwoken = 0;
}

void DatagramRouter::EndSending(Active& a) {
  // Before End, so that packets which came earlier in the same batch still reach the reception.
  Hand(a);
  a.unwoken = 0;  // the end wakes its thread
  a.reception->End();
}

void DatagramRouter::WakeDue(Clock::time_point now) {
  for (auto& [id, a] : active_) {
    if (a.unwoken > 0 && now - a.since >= kWakeAfter) Wake(a);
  }
}

// The earliest time at which a reception's packets come of age; nothing when none waits to be
// woken for.
std::optional<DatagramRouter::Clock::time_point> DatagramRouter::NextWake() const {
  std::optional<Clock::time_point> next;
  for (const auto& [id, a] : active_) {
    if (a.unwoken > 0 && (!next || a.since + kWakeAfter < *next)) next = a.since + kWakeAfter;
  }
  return next;
}

void DatagramRouter::Refuse(Cause c, const Datagram& d) {
  ++refused_[c];
  // Indexed by Cause, so the order must follow that enum.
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
    // Control fragments of a high-speed transmission are passed over: its sending starts with a
    // data packet.
    if (!high_speed) OnControl(d);
    return;
  }
  // Checked before anything reads the packet's header, as IsFirstPacket below does.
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
  // Also taken when the id is active under another key, that is, for another sending of the same
  // transmission. The active one stays until Start replaces it.
  if (it == active_.end() || !(it->second.key == d.key)) {
    // A high-speed sending starts with its first control packet.
    if (high_speed && d.kind == Kind::kData && hs::IsFirstPacket(d.body) && !Finished(d.key)) {
      // The packet itself serves as the control message, and is not delivered as data as well.
      Start(d, std::vector<std::uint8_t>(d.body.begin(), d.body.end()));
    } else if (!high_speed && d.kind == Kind::kData) {
      Hold(d);
    } else if (!high_speed) {
      // Its end before its control message came whole: nothing is to come.
      if (std::optional<Early> e = TakeEarly(d.key)) LetGo(*e, e->packets + e->dropped, "its end came first");
    }
    return;
  }
  if (d.kind == Kind::kData) {
    it->second.pending.push_back(d.body);
    it->second.last = seen_;
  } else {
    // The entry stays in active_ until Reap, a newer sending or MakeRoom removes it, so that
    // repeats still find it.
    EndSending(it->second);
  }
}

void DatagramRouter::OnControl(const Datagram& d) {
  auto it = active_.find(d.key.transmission_id);
  if ((it != active_.end() && it->second.key == d.key) || Finished(d.key)) return;  // a repeat
  ControlAssembly::Refusal why = ControlAssembly::Refusal::kNone;
  // Gives a message only once it is whole; until then each fragment just adds to it.
  std::optional<std::vector<std::uint8_t>> message = assembly_.Add(d, ControlAssembly::Clock::now(), &why);
  if (why == ControlAssembly::Refusal::kShape) Refuse(kFragmentShape, d);
  if (why == ControlAssembly::Refusal::kTooManyFragments) Refuse(kTooManyFragments, d);
  if (message) Start(d, std::move(*message));
}

// Frees a slot by ending the reception that has gone longest without data. Needs active_ not to be
// empty, which its one caller ensures by calling only when it is full. The ended one keeps running
// in leaving_ until it has finished, and leaving_ never grows past kMaxReceptions.
bool DatagramRouter::MakeRoom(const Datagram& d) {
  if (leaving_.size() >= kMaxReceptions) {
    Refuse(kNoSlot, d);
    return false;
  }
  // `last` is the value of seen_ at the latest data: with seen_ at 5000, a reception last served
  // at 1200 goes before one at 4900, and the log tells 3800 datagrams.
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
  // Taken out before Reap, which would let the data go as abandoned once the assembly no longer
  // holds the key.
  std::optional<Early> early = TakeEarly(d.key);
  const auto unstarted = [&] {
    if (early) LetGo(*early, early->packets + early->dropped, "no reception was started for it");
  };
  auto it = active_.find(d.key.transmission_id);
  ReceptionStart start;
  start.type = d.type;
  start.key = d.key;
  start.message = std::move(message);
  if (it != active_.end()) {
    // A new sending of a transmission still being received.
    EndSending(it->second);
    Remember(it->second.key);
    // The new reception owns the old one and waits for it. It takes over the old one's place, so
    // no slot has to be found.
    start.previous = std::move(it->second.reception);
    active_.erase(it);
  } else {
    Reap();
    // The key is not remembered here, unlike when the factory makes nothing, so a repeated control
    // message can try again.
    if (active_.size() >= kMaxReceptions && !MakeRoom(d)) return unstarted();  // a later repeat may find room
  }
  std::unique_ptr<Reception> reception = factory_(std::move(start));
  if (!reception) {
    Remember(d.key);
    return unstarted();
  }
  // Starting `last` at seen_ keeps a new reception from looking like the idlest one before its
  // first data.
  Active& a = active_[d.key.transmission_id] = Active{d.key, std::move(reception), {}, seen_, 0, now_};
  if (early) HandEarly(a, *early);
}

// Clears away what has finished or been given up. Run before slots are counted, so that finished
// receptions do not hold places against a new start.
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
  LetGoAbandoned();
  early_blocks_.GiveBackIdle();
}

void DatagramRouter::StopAll() {
  // All are told to stop before any is destroyed: destroying waits for the thread, so the threads
  // can wind down side by side rather than one after another. A second call, as from the
  // destructor, finds the lists empty.
  for (auto& [id, a] : active_) a.reception->Stop();
  for (auto& r : leaving_) r->Stop();
  for (auto& [id, a] : active_) Remember(a.key);
  active_.clear();  // each reception waits for its thread as it goes
  leaving_.clear();
  early_.clear();
  early_bytes_ = 0;
}

}  // namespace tovra::qpm
