// ISystemInfo: values of the station answered by four-character tag, served
// by the service's SystemInfo component. The station identifier (tag 'RSID')
// is what the high-speed receiver compares with a transmission's addressing
// and what scripts read through GetRemoteStationID.
#pragma once

#include <cstdint>

#include "component/support.h"

namespace tovra {

// 'RSID' as a four-character constant.
inline constexpr std::uint32_t kStationIdTag = 0x52534944;

class ISystemInfo : public ISupport {
 public:
  static constexpr zqID IID = {0xB2437260, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slot 3: REP_OK with the value in *out; REP_E_FAIL when the value is not
  // set or out is null; REP_E_NOTSUPPORTED for an unknown tag. (Slots 4 and
  // 5 follow with the component.)
  virtual int GetValue(std::uint32_t tag, int* out) = 0;

 protected:
  ~ISystemInfo() = default;
};

// The service's SystemInfo component.
inline constexpr zqID CLSID_SystemInfo = {0x77ED8EF0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

}  // namespace tovra
