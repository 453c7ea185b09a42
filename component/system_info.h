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
  // set or out is null; REP_E_NOTSUPPORTED for an unknown tag.
  virtual int GetValue(std::uint32_t tag, int* out) = 0;
  // Slots 4 and 5 hold their places; nothing answers them.
  virtual int Reserved4(std::uint32_t, int*) { return REP_E_NOTSUPPORTED; }
  virtual int Reserved5(std::uint32_t, std::uint32_t, int*) { return REP_E_NOTSUPPORTED; }

 protected:
  ~ISystemInfo() = default;
};

// 'EOL-' in memory order: the key of the second station identifier.
inline constexpr std::uint32_t kSecondStationKey = 0x2D4C4F45;

// ISystemInfo2: the same values by tag and key. Key 0 is the station
// identifier, kSecondStationKey the second one.
class ISystemInfo2 : public ISupport {
 public:
  static constexpr zqID IID = {0xC135BFE0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slot 3: REP_OK with the value in *out; REP_E_FAIL for another key, a
  // value that is not set or a null out; REP_E_NOTSUPPORTED for an unknown
  // tag.
  virtual int GetValue(std::uint32_t tag, std::uint32_t key, int* out) = 0;
  // Slot 4 holds its place; nothing answers it.
  virtual int Reserved4(std::uint32_t, std::uint32_t, int*) { return REP_E_NOTSUPPORTED; }

 protected:
  ~ISystemInfo2() = default;
};

// The service's SystemInfo component.
inline constexpr zqID CLSID_SystemInfo = {0x77ED8EF0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

}  // namespace tovra
