// The ISupport part of the components the service serves itself: each is one
// process-wide object that lives as long as the process, so reference counts
// are ignored (AddRef answers 1, Release 0) and QueryInterface adds none.
#pragma once

#include "component/support.h"

namespace tovra {

// Interface: the component's one interface besides ISupport.
template <class Interface>
class ServiceSingleton : public Interface {
 public:
  int QueryInterface(const zqID& iid, void** out) override {
    if (!out) return REP_E_POINTER;
    if (iid == ISupport::IID || iid == Interface::IID) {
      *out = static_cast<Interface*>(this);
      return REP_OK;
    }
    *out = nullptr;
    return REP_E_NOINTERFACE;
  }
  int AddRef() override { return 1; }
  int Release() override { return 0; }

 protected:
  ~ServiceSingleton() = default;
};

}  // namespace tovra
