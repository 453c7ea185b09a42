// A component made through the repository for one call and released when
// the object goes, as each of the service's script functions uses the
// outside components: create, one call, release.
//
//   CreatedComponent<IReceptionLog> log(CLSID_ReceptionLog);
//   if (!log) return fallback;   // not registered, or its module refused
//   log->DeleteFileEntry(path);
#pragma once

#include "component/repository.h"

namespace tovra {

template <class Interface>
class CreatedComponent {
 public:
  explicit CreatedComponent(const zqID& clsid) {
    void* out = nullptr;
    if (Repository::CreateInstance(clsid, nullptr, Interface::IID, &out) == REP_OK)
      object_ = static_cast<Interface*>(out);
  }
  ~CreatedComponent() {
    if (object_) object_->Release();
  }
  CreatedComponent(const CreatedComponent&) = delete;
  CreatedComponent& operator=(const CreatedComponent&) = delete;

  explicit operator bool() const { return object_ != nullptr; }
  Interface* operator->() const { return object_; }

 private:
  Interface* object_ = nullptr;
};

}  // namespace tovra
