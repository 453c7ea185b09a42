#include "component/repository.h"

#include "platform/registry.h"

#include <atomic>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <shared_mutex>
#include <string>

namespace tovra {
namespace {

// Module registrations: one key per class, named by its id text.
constexpr const char* kClassesKey = "Software\\Vequor\\ZQRep\\Classes";
constexpr const char* kModuleValue = "ModulePath";

struct DirectFactory {
  std::string owner;
  zqFactory factory;
};

using CanUnloadFn = int (*)();

struct Module {
  void* handle;
  zqFactory create;
  CanUnloadFn canUnload;
};

struct State {
  // Held shared by every creation and exclusively by FreeLibraries, so that
  // no module is unloaded while a creation runs in it.
  std::shared_mutex gate;
  std::mutex mu;  // guards the two tables
  std::map<zqID, DirectFactory> direct;
  std::map<std::string, Module> modules;
};

// Made by the first call that needs the tables, never freed.
std::atomic<State*> made{nullptr};

State& S() {
  static auto* s = [] {
    auto* state = new State;  // lives past static destruction: modules may still call in
    made.store(state, std::memory_order_release);
    return state;
  }();
  return *s;
}

// The tables when they have been made. What only takes away needs none, so a
// program that merely unregisters a module (zqreg -u, which unloads this
// library with the module) leaves no tables behind.
State* MadeState() { return made.load(std::memory_order_acquire); }

std::string ClassKey(const zqID& clsid) {
  char text[kzqIDTextSize];
  zqIDToTextBuffer(clsid, text, sizeof text);
  return std::string(kClassesKey) + "\\" + text;
}

bool ModulePathOf(const zqID& clsid, std::string& path) {
  RegKey key;
  return key.Open(HKEY_LOCAL_MACHINE, ClassKey(clsid)) == ERROR_SUCCESS &&
         key.QueryString(kModuleValue, path) == ERROR_SUCCESS && !path.empty();
}

// The module paths read within this thread's lookup scope; empty: the class
// has none. Null outside a scope.
thread_local std::map<zqID, std::string>* scoped_paths = nullptr;

bool ScopedModulePathOf(const zqID& clsid, std::string& path) {
  if (!scoped_paths) return ModulePathOf(clsid, path);
  if (auto it = scoped_paths->find(clsid); it != scoped_paths->end()) {
    path = it->second;
    return !path.empty();
  }
  const bool found = ModulePathOf(clsid, path);
  try {
    (*scoped_paths)[clsid] = found ? path : std::string();
  } catch (const std::bad_alloc&) {
    // Not remembered: the next creation reads the registry again.
  }
  return found;
}

// The module file opened with its two entry points; false with the
// loader's reason when it cannot be. Called with mu held (dlerror is the
// thread's, and the table's users serialise on mu).
bool OpenModule(const std::string& path, Module& out, std::string* why) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (why) *why = dlerror();
    return false;
  }
  auto create = reinterpret_cast<zqFactory>(dlsym(handle, "zqDllCreateInstance"));
  auto can_unload = reinterpret_cast<CanUnloadFn>(dlsym(handle, "zqCanUnload"));
  if (!create || !can_unload) {
    if (why) *why = std::string(path) + ": no " + (create ? "zqCanUnload" : "zqDllCreateInstance");
    dlclose(handle);
    return false;
  }
  out = Module{handle, create, can_unload};
  return true;
}

// The loaded module of this path, loading it the first time. Called with mu held.
const Module* LoadModule(State& s, const std::string& path) {
  if (auto it = s.modules.find(path); it != s.modules.end()) return &it->second;
  Module m{};
  if (!OpenModule(path, m, nullptr)) return nullptr;
  return &s.modules.emplace(path, m).first->second;
}

}  // namespace

int Repository::Initialize() { return REP_OK; }

int Repository::Uninitialize() {
  if (State* s = MadeState()) {
    std::lock_guard<std::mutex> lock(s->mu);
    s->direct.clear();
  }
  return FreeLibraries();
}

int Repository::RegisterFactoryDirect(const zqID& clsid, const char* owner, zqFactory factory, bool, bool) {
  if (!factory) return REP_E_POINTER;
  std::lock_guard<std::mutex> lock(S().mu);
  S().direct[clsid] = DirectFactory{owner ? owner : "", factory};
  return REP_OK;
}

int Repository::RegisterFactory(const zqID& clsid, const char* module_path, bool, bool) {
  if (!module_path || !*module_path) return REP_E_POINTER;
  RegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, ClassKey(clsid)) != ERROR_SUCCESS ||
      key.SetString(kModuleValue, module_path) != ERROR_SUCCESS)
    return REP_E_FAIL;
  return REP_OK;
}

int Repository::UnregisterFactory(const zqID& clsid, const char* owner_or_module_path) {
  const std::string name = owner_or_module_path ? owner_or_module_path : "";
  if (State* s = MadeState()) {
    std::lock_guard<std::mutex> lock(s->mu);
    auto it = s->direct.find(clsid);
    if (it != s->direct.end() && it->second.owner == name) {
      s->direct.erase(it);
      return REP_OK;
    }
  }
  std::string path;
  if (!ModulePathOf(clsid, path) || path != name) return REP_E_NOCLASS;
  RegKey classes;
  char text[kzqIDTextSize];
  zqIDToTextBuffer(clsid, text, sizeof text);
  if (classes.Open(HKEY_LOCAL_MACHINE, kClassesKey) != ERROR_SUCCESS || classes.DeleteTree(text) != ERROR_SUCCESS)
    return REP_E_FAIL;
  return REP_OK;
}

int Repository::CreateInstance(const zqID& clsid, ISupport* outer, const zqID& iid, void** out) {
  if (!out) return REP_E_POINTER;
  *out = nullptr;
  State& s = S();
  std::shared_lock<std::shared_mutex> gate(s.gate);
  zqFactory factory = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (auto it = s.direct.find(clsid); it != s.direct.end()) factory = it->second.factory;
  }
  if (!factory) {
    std::string path;
    if (!ScopedModulePathOf(clsid, path)) return REP_E_NOCLASS;
    std::lock_guard<std::mutex> lock(s.mu);
    const Module* m = LoadModule(s, path);
    if (!m) return REP_E_CREATEFAILED;
    factory = m->create;
  }
  int r = factory(outer, clsid, iid, out);
  if (r != REP_OK) *out = nullptr;
  return r;
}

Repository::LookupScope::LookupScope() : outermost_(scoped_paths == nullptr) {
  // Without the memory for it the scope only remembers nothing.
  if (outermost_) scoped_paths = new (std::nothrow) std::map<zqID, std::string>;
  outermost_ = outermost_ && scoped_paths;
}

Repository::LookupScope::~LookupScope() {
  if (!outermost_) return;
  delete scoped_paths;
  scoped_paths = nullptr;
}

int Repository::FreeLibraries() {
  State* made_state = MadeState();
  if (!made_state) return REP_OK;  // nothing was ever loaded
  State& s = *made_state;
  std::unique_lock<std::shared_mutex> gate(s.gate);
  std::lock_guard<std::mutex> lock(s.mu);
  for (auto it = s.modules.begin(); it != s.modules.end();) {
    if (it->second.canUnload() == 1) {
      dlclose(it->second.handle);
      it = s.modules.erase(it);
    } else {
      ++it;
    }
  }
  return REP_OK;
}

std::vector<Repository::ModuleFault> Repository::UnloadableModules() {
  std::set<std::string> paths;
  {
    RegKey classes;
    std::string name, path;
    if (classes.Open(HKEY_LOCAL_MACHINE, kClassesKey) == ERROR_SUCCESS) {
      for (DWORD i = 0; classes.EnumKey(i, name) == ERROR_SUCCESS; ++i) {
        RegKey key;
        if (key.Open(classes, name) == ERROR_SUCCESS && key.QueryString(kModuleValue, path) == ERROR_SUCCESS &&
            !path.empty())
          paths.insert(path);
      }
    }
  }
  std::vector<ModuleFault> faults;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  for (const std::string& path : paths) {
    if (s.modules.count(path)) continue;
    Module m{};
    std::string why;
    if (OpenModule(path, m, &why))
      dlclose(m.handle);
    else
      faults.push_back({path, why});
  }
  return faults;
}

}  // namespace tovra
