// Repository: the table of component classes of this machine, and creation
// of components by class id.
//
// - RegisterFactoryDirect: an in-process factory, under an owner name, for
//   this process only.
// - RegisterFactory: a class served by a plug-in module file; kept in the
//   machine registry, so it outlasts the registering process.
// - CreateInstance: a direct factory if one is registered, else the module is
//   loaded (once) and its zqDllCreateInstance called. Safe from any thread.
// - LookupScope: while one lives, creations on its thread read each class's
//   module path from the registry once (a chain run creates a step for each
//   file of a transmission).
// - FreeLibraries: unloads every loaded module whose zqCanUnload answers 1.
// - UnloadableModules: the module files that registrations name but that
//   cannot be loaded, so that a broken registration is seen before a
//   transmission needs it.
//
// Every other operation answers a REP_ code; 0 is success.
#pragma once

#include "component/support.h"

#include <string>
#include <vector>

namespace tovra {

class Repository {
 public:
  Repository() = delete;

  static int Initialize();
  // Drops the direct factories and frees the modules that may go.
  static int Uninitialize();

  static int RegisterFactoryDirect(const zqID& clsid, const char* owner, zqFactory factory, bool, bool);
  static int RegisterFactory(const zqID& clsid, const char* module_path, bool, bool);
  // Removes a direct registration of that owner, or a module registration of
  // that module path; REP_E_NOCLASS when neither matches.
  static int UnregisterFactory(const zqID& clsid, const char* owner_or_module_path);

  // *out is null on every failure. REP_E_NOCLASS: nothing is registered for
  // the class; REP_E_CREATEFAILED: its module cannot be loaded or has no
  // zqDllCreateInstance; otherwise the factory's answer.
  static int CreateInstance(const zqID& clsid, ISupport* outer, const zqID& iid, void** out);

  static int FreeLibraries();

  // For its lifetime, CreateInstance on this thread takes a class's module
  // path (or its absence) from the first registry read of it, so that a
  // registration changed meanwhile is seen only after the scope. The
  // modules are loaded and may be freed as without it. A scope opened
  // within another one adds nothing.
  class LookupScope {
   public:
    LookupScope();
    ~LookupScope();
    LookupScope(const LookupScope&) = delete;
    LookupScope& operator=(const LookupScope&) = delete;

   private:
    bool outermost_;
  };

  struct ModuleFault {
    std::string path;
    std::string reason;  // the loader's
  };
  // Each registered module file once, tried as CreateInstance would load
  // it; one that loads is let go again unless it was loaded already.
  static std::vector<ModuleFault> UnloadableModules();
};

}  // namespace tovra
