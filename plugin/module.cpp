#include "plugin/module.h"

#include "component/repository.h"
#include "plugin/class_id_list.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>

namespace tovra {
namespace {

// Objects of one module are made and destroyed on different threads.
std::atomic<int> gLiveObjects{0};

// Marks this module not to be unmapped by any dlclose, now or later.
bool PinThisModule() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&zqCanUnload), &info) == 0 || !info.dli_fname) return false;
  void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  if (handle) dlclose(handle);  // the mark stays; the count goes back
  return handle != nullptr;
}

}  // namespace

void ModuleObjectCreated() { gLiveObjects.fetch_add(1); }
void ModuleObjectDestroyed() { gLiveObjects.fetch_sub(1); }
int ModuleLiveObjects() { return gLiveObjects.load(); }

std::string ModulePath() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&zqCanUnload), &info) == 0 || !info.dli_fname) return "";
  char full[PATH_MAX];
  if (!realpath(info.dli_fname, full)) return "";
  return full;
}

}  // namespace tovra

using namespace tovra;

int zqDllCreateInstance(ISupport* outer, const zqID& clsid, const zqID& iid, void** out) {
  if (!out) return REP_E_POINTER;
  *out = nullptr;  // a failure never leaves the caller a stale pointer
  // This module does not aggregate; an outer object is taken only with the
  // ISupport id, and then ignored.
  if (outer && iid != ISupport::IID) return REP_E_NOAGGREGATION;
  for (const ModuleClass& c : kThisModule.classes) {
    if (c.clsid != clsid) continue;
    if (kThisModule.stays_loaded) {
      [[maybe_unused]] static const bool pinned = PinThisModule();
    }
    return c.create(iid, out);
  }
  return REP_E_CREATEFAILED;
}

int zqCanUnload() { return ModuleLiveObjects() == 0 ? 1 : 0; }

int zqRegisterSelf(const char* module_path) {
  for (const ModuleClass& c : kThisModule.classes) Repository::RegisterFactory(c.clsid, module_path, true, true);
  for (const ModuleListEntry& e : kThisModule.lists) e.list->Write(e.id, e.clsid);
  return 0;
}

int zqUnregisterSelf(const char* module_path) {
  for (const ModuleClass& c : kThisModule.classes) Repository::UnregisterFactory(c.clsid, module_path);
  for (const ModuleListEntry& e : kThisModule.lists) {
    if (e.list != &RSLPPCID) e.list->Delete(e.id);
  }
  return 0;
}

int DllRegisterServer() {
  std::string path = ModulePath();
  if (!path.empty()) zqRegisterSelf(path.c_str());
  return 0;
}

int DllUnregisterServer() {
  std::string path = ModulePath();
  if (!path.empty()) zqUnregisterSelf(path.c_str());
  return 0;
}
