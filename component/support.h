// ISupport: the base of every component interface. Interfaces are abstract
// classes whose virtual functions stand in slot order; none has a virtual
// destructor, so that the slots of modules built apart still match. A
// component is destroyed by its last Release, never by delete through an
// interface. Each interface names its id as the static member IID.
#pragma once

#include "component/results.h"
#include "component/zqid.h"

namespace tovra {

class ISupport {
 public:
  static constexpr zqID IID = {0x8F2EF170, 0xC78D, 0x11D2, {0, 0, 0, 0, 0, 0, 0, 0}};

  // out null: REP_E_POINTER. ISupport or a served interface: *out is the
  // object, one reference is added, REP_OK. Otherwise *out becomes null and
  // the answer is REP_E_NOINTERFACE.
  virtual int QueryInterface(const zqID& iid, void** out) = 0;
  // The new reference count.
  virtual int AddRef() = 0;
  // The remaining count; at zero the object destroys itself.
  virtual int Release() = 0;

 protected:
  ~ISupport() = default;
};

inline constexpr const zqID& IID_ISupport = ISupport::IID;

// The shape of every component factory: a plug-in module's
// zqDllCreateInstance and the in-process factories given to the repository.
using zqFactory = int (*)(ISupport* outer, const zqID& clsid, const zqID& iid, void** out);

}  // namespace tovra
