// The first control packet of a high-speed transmission as the protocol
// manager hands it over: an IControlPacket whose data is the whole packet.
// The test or fuzz target owns it; references are not counted.
#pragma once

#include "component/receiver.h"

#include <cstdint>
#include <vector>

namespace hstest {

class RawPacket final : public tovra::IControlPacket {
 public:
  explicit RawPacket(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int QueryInterface(const tovra::zqID& iid, void** out) override {
    *out = iid == tovra::ISupport::IID || iid == tovra::IControlPacket::IID ? static_cast<IControlPacket*>(this)
                                                                             : nullptr;
    return *out ? tovra::REP_OK : tovra::REP_E_NOINTERFACE;
  }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  int Reserved3() override { return -1; }
  int Reserved4() override { return -1; }
  const void* GetData() override { return bytes_.data(); }
  std::int32_t GetSize() override { return static_cast<std::int32_t>(bytes_.size()); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace hstest
