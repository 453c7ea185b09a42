// zqreg [-u] MODULE.so: registers a plug-in module's classes (or, with -u,
// unregisters them) by calling its zqRegisterSelf or zqUnregisterSelf with
// the module's full path.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include "platform/home.h"
#include "platform/registry.h"
#include "tools/zqreg/zqreg_options.h"

namespace {

// A module's zqRegisterSelf answers 0 whatever happens to its registry writes,
// so the tool checks that the machine store takes writes; otherwise an
// operator would be told of a registration that never happened.
bool MachineStoreWritable(std::string* why) {
  tovra::RegKey key;
  tovra::LONG r = key.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\ZQRep\\Classes");
  if (r != tovra::ERROR_SUCCESS) {
    *why = tovra::RegLastErrorText();
    if (why->empty()) *why = tovra::RegResultText(r);
    return false;
  }
  const std::string store = tovra::MachineRegistryPath();
  if (access(store.c_str(), W_OK) != 0) {
    *why = store + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tovra::ZqregOptions options;
  std::string error;
  if (!tovra::ParseZqregOptions(tovra::ToolArgumentsOf(argc, argv), options, error))
    return tovra::ToolUsageExit("zqreg", tovra::kZqregUsage, error);
  if (options.help) return tovra::ToolUsageExit("zqreg", tovra::kZqregUsage, "");
  const char* module = options.module.c_str();
  const bool unregister = options.unregister;
  char full[PATH_MAX];
  if (!realpath(module, full)) {
    std::fprintf(stderr, "zqreg: cannot find %s: %s\n", module, std::strerror(errno));
    return 1;
  }
  void* handle = dlopen(full, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "zqreg: cannot load %s: %s\n", full, dlerror());
    return 1;
  }
  const char* entry = unregister ? "zqUnregisterSelf" : "zqRegisterSelf";
  auto fn = reinterpret_cast<int (*)(const char*)>(dlsym(handle, entry));
  if (!fn) {
    std::fprintf(stderr, "zqreg: %s is not a plug-in module: it has no %s entry point\n", full, entry);
    dlclose(handle);
    return 1;
  }
  int r = fn(full);
  // Unloading closes the module's own connection to the store before the
  // check below opens this program's.
  dlclose(handle);
  if (r != 0) {
    std::fprintf(stderr, "zqreg: %s of %s answered %d\n", entry, full, r);
    return 1;
  }
  std::string why;
  if (!MachineStoreWritable(&why)) {
    std::fprintf(stderr, "zqreg: cannot write the machine registry: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
