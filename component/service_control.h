// IServiceControl: a component that the service starts once after creating
// it, tells to update when its configuration changed, and stops once at
// shut-down before releasing it. Served by the protocol manager QPM, by the
// system services and by the control-message dispatcher.
#pragma once

#include "component/support.h"

namespace tovra {

class IServiceControl : public ISupport {
 public:
  static constexpr zqID IID = {0xABECA140, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slots 3 to 5; 0 for success.
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual int Update() = 0;

 protected:
  ~IServiceControl() = default;
};

// The protocol manager, which the service creates with IServiceControl.
inline constexpr zqID CLSID_QPM = {0xFA80B2C0, 0x3C54, 0x11D2, {0xAC, 0xE8, 0x93, 0xF6, 0xA1, 0xD2, 0xB0, 0x47}};

}  // namespace tovra
