/*
 * Loads a configuration-page library and hands it over only once both entry points are found, and
 * finds the running program's folder through /proc.
 */
#include "tools/tovra-cpl/page_module.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace tovra::cpl {

bool LoadPageModule(const std::string& file, PageModule& out, std::string& error) {
  // RTLD_NOW resolves the library's functions at load, so a missing symbol fails here with a
  // message and not at its first call.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = why ? why : "cannot load " + file;
    return false;
  }
  PageModule module{file, reinterpret_cast<CreateZQConfPageFn>(dlsym(handle, "CreateZQConfPage")),
                    reinterpret_cast<FilterDllMsgFn>(dlsym(handle, "FilterDllMsg"))};
  if (!module.create || !module.filter) {
    error = file + ": not a configuration-page library";
    dlclose(handle);
    return false;
  }
  out = std::move(module);
  return true;
}

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

}  // namespace tovra::cpl
