#include "script/run/extension_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>

#include "platform/ascii_case.h"
#include "platform/process.h"
#include "platform/find_file.h"

namespace tovra {

std::shared_ptr<ExtensionLibrary> ExtensionLibrary::Open(const std::string& path) {
  // RTLD_NOW: a library with unresolved symbols is refused at load, not in the
  // middle of a call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  return std::shared_ptr<ExtensionLibrary>(new ExtensionLibrary(handle));
}

ExtensionLibrary::~ExtensionLibrary() { dlclose(handle_); }

void* ExtensionLibrary::Export(const char* name) const {
  void* symbol = dlsym(handle_, name);
  if (!symbol) return nullptr;
  link_map* own = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &own) != 0) return nullptr;
  Dl_info info;
  link_map* defining = nullptr;
  if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&defining), RTLD_DL_LINKMAP)) return nullptr;
  return defining == own ? symbol : nullptr;
}

namespace {

// The running program's folder, or empty text when it cannot be read.
std::string ProgramFolder() {
  const std::string full = OwnProgramPath();
  if (full.empty()) return {};
  size_t slash = full.rfind('/');
  return slash == 0 ? "/" : full.substr(0, slash);
}

}  // namespace

std::string FindExtensionLibrary(const std::string& name, const std::string& library_path) {
  std::string file = name;
  if (file.size() < 3 || !EqualNoCase(std::string_view(file).substr(file.size() - 3), ".so")) file += ".so";
  std::string folder = ProgramFolder();
  std::string search = folder.empty() ? library_path : folder + "," + library_path;
  return FindFileInPath(file, search);
}

}  // namespace tovra
