// ControlPacket: the object through which a receiver reads the control
// record of its transmission (IControlPacket) and the properties of the
// announcement it belongs to (IAnnouncementData). For a high-speed
// transmission it holds the first control packet as it came instead: its
// data is the whole packet, and it serves no announcement. It owns the whole control
// message; the receiver keeps a reference for as long as it needs the
// record. Counted as a live object of the protocol manager's module, so the
// module stays loaded while a receiver holds one.
#pragma once

#include "component/receiver.h"
#include "outside/qpm/wire_format.h"
#include "plugin/module.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tovra::qpm {

class ControlPacket final : public IControlPacket, public IAnnouncementData, private ModuleObject {
 public:
  // A new object with no reference yet, or null when the message does not
  // read as one (wire_format.h).
  static ControlPacket* Create(std::vector<std::uint8_t> message);
  // A new object over a raw packet, or null when it is too large.
  static ControlPacket* CreateRaw(std::vector<std::uint8_t> packet);

  int QueryInterface(const zqID& iid, void** out) override;
  int AddRef() override { return ++refs_; }
  int Release() override;

  int Reserved3() override { return -1; }
  int Reserved4() override { return -1; }
  const void* GetData() override;
  std::int32_t GetSize() override;
  int GetProperty(std::uint32_t id, void* buffer, std::int32_t* in_out_length) override;

  // The object as an ISupport pointer.
  ISupport* Object() { return static_cast<IControlPacket*>(this); }

 private:
  explicit ControlPacket(std::vector<std::uint8_t> message);

  std::vector<std::uint8_t> bytes_;
  ControlMessage message_;  // views into bytes_
  bool raw_ = false;
  int refs_ = 0;
};

}  // namespace tovra::qpm
