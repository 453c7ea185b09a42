// A component that a plug-in uses but does not serve (the service's logger
// and script runner, the receive log, the diagnostic log), made through the
// repository by class id.
#pragma once

#include "component/repository.h"
#include "component/results.h"

namespace tovra {

// One reference to the component's Interface, or null when it cannot be made.
template <class Interface>
Interface* CreateOutsideComponent(const zqID& clsid) {
  void* out = nullptr;
  if (Repository::CreateInstance(clsid, nullptr, Interface::IID, &out) != REP_OK) return nullptr;
  return static_cast<Interface*>(out);
}

}  // namespace tovra
