/*
 * Wraps one control message, or one raw packet, in a reference-counted object that receivers query
 * for its interfaces. Both factories move the bytes into the object before taking views of them,
 * because message_ points into bytes_, which must not change afterwards. The getters only read
 * those views. A new object has no references, so its user must take one, by AddRef or a
 * successful QueryInterface, before any Release.
 */
#include "outside/qpm/control_packet.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tovra::qpm {

ControlPacket::ControlPacket(std::vector<std::uint8_t> message) : bytes_(std::move(message)) {}

ControlPacket* ControlPacket::Create(std::vector<std::uint8_t> message) {
  // The record is given to receivers with a 32-bit size.
  if (message.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;
  // Owned here until release(), so a message that does not read deletes the object on return.
  std::unique_ptr<ControlPacket> p(new ControlPacket(std::move(message)));
  std::optional<ControlMessage> read = ReadControlMessage(p->bytes_);
  if (!read) return nullptr;
  p->message_ = std::move(*read);
  return p.release();
}

ControlPacket* ControlPacket::CreateRaw(std::vector<std::uint8_t> packet) {
  if (packet.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;
  auto* p = new ControlPacket(std::move(packet));
  p->raw_ = true;
  p->message_.record = p->bytes_;
  return p;
}

int ControlPacket::QueryInterface(const zqID& iid, void** out) {
  if (!out) return REP_E_POINTER;
  if (iid == ISupport::IID || iid == IControlPacket::IID) {
    *out = static_cast<IControlPacket*>(this);
  } else if (iid == IAnnouncementData::IID && !raw_) {
    *out = static_cast<IAnnouncementData*>(this);
  } else {
    *out = nullptr;
    return REP_E_NOINTERFACE;
  }
  AddRef();
  return REP_OK;
}

int ControlPacket::Release() {
  // Kept in a local because refs_ is gone once the object is deleted.
  const int left = --refs_;
  if (left == 0) delete this;
  return left;
}

const void* ControlPacket::GetData() { return message_.record.empty() ? nullptr : message_.record.data(); }

std::int32_t ControlPacket::GetSize() { return static_cast<std::int32_t>(message_.record.size()); }

int ControlPacket::GetProperty(std::uint32_t id, void* buffer, std::int32_t* in_out_length) {
  if (!in_out_length) return -1;
  for (const Property& p : message_.properties) {
    if (p.id != id) continue;
    const auto length = static_cast<std::int64_t>(p.data.size());
    // The caller's room is read before the same variable is overwritten with the real length. For
    // 12 bytes of data and room for 8, the length becomes 12, nothing is copied and the result is
    // -1, so the caller can retry with enough room. A null buffer will do only for an empty
    // property.
    const bool fits = *in_out_length >= 0 && length <= *in_out_length && (buffer || length == 0);
    *in_out_length =
        static_cast<std::int32_t>(std::min<std::int64_t>(length, std::numeric_limits<std::int32_t>::max()));
    if (!fits) return -1;
    if (length > 0) std::memcpy(buffer, p.data.data(), p.data.size());
    return 0;
  }
  return -1;
}

}  // namespace tovra::qpm
