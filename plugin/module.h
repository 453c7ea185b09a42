// The plug-in module framework: compiled into every plug-in module, each with
// its own class table. A module defines
//
//   const tovra::ModuleDefinition tovra::kThisModule = {kClasses, kListEntries};
//
// with its classes (made by CreateModuleObject<T>) in registration order and
// the class-id list values that registration writes (and true after them for
// a module that must stay loaded, see stays_loaded). The framework exports
// the six entry points and keeps the module's live-object count.
#pragma once

#include "component/support.h"

#include <atomic>
#include <new>
#include <span>
#include <string>
#include <type_traits>

namespace tovra {

class ClassIdList;

struct ModuleClass {
  zqID clsid;
  // Makes an object and hands out iid through its QueryInterface; an object
  // whose QueryInterface fails is destroyed again.
  int (*create)(const zqID& iid, void** out);
};

// One class-id list value that zqRegisterSelf writes. zqUnregisterSelf
// deletes the RTTCID and RSPPCID ones and leaves RSLPPCID in place.
struct ModuleListEntry {
  ClassIdList* list;
  int id;
  zqID clsid;
};

struct ModuleDefinition {
  std::span<const ModuleClass> classes;
  std::span<const ModuleListEntry> lists;
  // Once its first object has been made the module stays mapped, however
  // often the repository unloads it: for a module whose libraries keep
  // singletons in it that are made once per load and never freed (Crypto++'s
  // template singletons), so that each reload would leak them again.
  bool stays_loaded = false;
};

// Defined by each plug-in module.
extern const ModuleDefinition kThisModule;

// The module's live objects; zqCanUnload answers 1 at zero.
void ModuleObjectCreated();
void ModuleObjectDestroyed();
int ModuleLiveObjects();

// The module file's full path, "" when it cannot be found.
std::string ModulePath();

// Base of every component object of a plug-in: counts it as live.
class ModuleObject {
 protected:
  ModuleObject() { ModuleObjectCreated(); }
  ModuleObject(const ModuleObject&) { ModuleObjectCreated(); }
  ModuleObject& operator=(const ModuleObject&) = default;
  ~ModuleObject() { ModuleObjectDestroyed(); }
};

// ISupport for a class with one interface besides ISupport, and any further
// ones it serves beside it (each an ISupport of its own, all on one count).
// Reference counts are plain: an object is used by one thread at a time.
// Derived must be final, as the last Release deletes it as that type.
template <class Derived, class Interface, class... Extra>
class Component : public Interface, public Extra..., private ModuleObject {
 public:
  int QueryInterface(const zqID& iid, void** out) override {
    if (!out) return REP_E_POINTER;
    if (iid == ISupport::IID || iid == Interface::IID) {
      *out = static_cast<Interface*>(this);
    } else if (!((iid == Extra::IID && (*out = static_cast<Extra*>(this), true)) || ...)) {
      *out = nullptr;
      return REP_E_NOINTERFACE;
    }
    AddRef();
    return REP_OK;
  }
  int AddRef() override { return ++refs_; }
  int Release() override {
    int left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 private:
  int refs_ = 0;
};

template <class T>
int CreateModuleObject(const zqID& iid, void** out) {
  static_assert(std::is_final_v<T>, "a component class is deleted as itself, so it must be final");
  T* object = nullptr;
  try {
    object = new T();
  } catch (...) {  // no memory, or what the class needs cannot be had
    return REP_E_CREATEFAILED;
  }
  int r = object->QueryInterface(iid, out);
  if (r != REP_OK) delete object;
  return r;
}

}  // namespace tovra

#define ZQ_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

ZQ_MODULE_EXPORT int zqDllCreateInstance(tovra::ISupport* outer, const tovra::zqID& clsid, const tovra::zqID& iid,
                                         void** out);
ZQ_MODULE_EXPORT int zqCanUnload();
ZQ_MODULE_EXPORT int zqRegisterSelf(const char* module_path);
ZQ_MODULE_EXPORT int zqUnregisterSelf(const char* module_path);
ZQ_MODULE_EXPORT int DllRegisterServer();
ZQ_MODULE_EXPORT int DllUnregisterServer();
