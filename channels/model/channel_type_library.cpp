/*
 * Finds, opens and closes the shared modules that supply further channel types.
 * LoadChannelTypeLibrary takes a folder, such as the one OwnModuleFolder finds, and wraps the
 * dlopen handle in a shared_ptr. EntryPoint then looks up the factory function, and the release by
 * the last owner closes the module.
 */
#include "channels/model/channel_type_library.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>

#include "platform/ascii_case.h"

namespace tovra {

ChannelTypeLibrary::~ChannelTypeLibrary() { dlclose(handle_); }

CreateChannelCfgFn ChannelTypeLibrary::EntryPoint() const {
  return reinterpret_cast<CreateChannelCfgFn>(dlsym(handle_, "CreateChannelCfg"));
}

std::string OwnModuleFolder() {
  Dl_info info{};
  // The address of this very function makes dladdr name the module it is linked into, not the host
  // program.
  if (dladdr(reinterpret_cast<void*>(&OwnModuleFolder), &info) == 0 || !info.dli_fname) return {};
  char full[PATH_MAX];
  if (!realpath(info.dli_fname, full)) return {};
  const std::string file = full;
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::shared_ptr<ChannelTypeLibrary> LoadChannelTypeLibrary(const std::string& name, const std::string& own_folder) {
  if (name.empty()) return nullptr;
  void* handle = nullptr;
  if (name.find('/') == std::string::npos) {
    if (!own_folder.empty()) {
      // "abc" becomes "abc.so", while "abc.SO" stays as it is.
      const bool has_suffix = name.size() >= 3 && EqualNoCase(std::string_view(name).substr(name.size() - 3), ".so");
      const std::string path = own_folder + "/" + name + (has_suffix ? "" : ".so");
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  } else if (name.front() == '/') {
    handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle) return nullptr;
  return std::make_shared<ChannelTypeLibrary>(handle);
}

}  // namespace tovra
