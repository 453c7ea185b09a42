// Feeds arbitrary bytes as a sender's virtual path to the receive-directory
// map, once with absolute and network paths refused and once allowed.
// Beyond crashes it checks what every mapped path must be: absolute, without
// a ".." component, quote or control character, and, when absolute paths are
// refused, inside one of the configured folders, and never one of those
// folders itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "receiver/core/receive_directory_map.h"

namespace {

void Check(bool ok, const char* what, const std::string& path) {
  if (!ok) {
    std::fprintf(stderr, "virtual path fuzz: %s: %s\n", what, path.c_str());
    std::abort();
  }
}

void SetString(const char* key, const char* name, const char* value) {
  tovra::RegKey k;
  if (k.Create(tovra::HKEY_LOCAL_MACHINE, key) == tovra::ERROR_SUCCESS) k.SetString(name, value);
}

// Two maps over one station home of this run.
struct Maps {
  tovra::ReceiveDirectoryMap* refusing;
  tovra::ReceiveDirectoryMap* allowing;
};

Maps Setup() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovra-vpath-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  ::setenv("TOVRA_HOME", tmpl.c_str(), 1);
  static std::string home = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  });
  SetString("Software\\Vequor\\Tovra\\Receive\\VirtualDir", "\\", "/recv/root");
  SetString("Software\\Vequor\\Tovra\\Receive\\VirtualDir", "Data", "/recv/data/");
  SetString("Software\\Vequor\\Tovra\\Receive\\TempStorage\\Overrides", "/recv/data", "/spool/data");
  SetString("Software\\Vequor\\Tovra\\Receive\\TempStorage", "DefaultTemp", "/spool");
  Maps maps;
  maps.refusing = new tovra::ReceiveDirectoryMap("FuzzRefusing");
  tovra::RegKey k;
  if (k.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive") == tovra::ERROR_SUCCESS) {
    k.SetDword("AllowAbsolutePaths", 1);
    k.SetDword("AllowNetworkPaths", 1);
  }
  maps.allowing = new tovra::ReceiveDirectoryMap("FuzzAllowing");
  return maps;
}

void CheckMapped(const std::string& path) {
  Check(!path.empty() && path[0] == '/', "not absolute", path);
  Check(path.find("/../") == std::string::npos && path.compare(path.size() >= 3 ? path.size() - 3 : 0, 3, "/..") != 0,
        "a .. component", path);
  for (unsigned char c : path) Check(c >= 0x20 && c != 0x7F && c != '"', "a refused character", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Maps maps = Setup();
  const std::string v(reinterpret_cast<const char*>(data), size);
  char out[260];
  if (maps.refusing->MapVirtualPath(out, sizeof out, v.c_str()) == 0) {
    const std::string path = out;
    CheckMapped(path);
    Check(path.rfind("/recv/root/", 0) == 0 || path.rfind("/recv/data/", 0) == 0, "outside the receive folders", path);
    Check(maps.refusing->MapTempFolder(out, sizeof out, path.c_str()) == 0, "no temporary folder", path);
  }
  if (maps.allowing->MapVirtualPath(out, sizeof out, v.c_str()) == 0) {
    CheckMapped(out);
    Check(std::string(out) != "/recv/root" && std::string(out) != "/recv/data", "a receive folder itself", out);
  }
  maps.allowing->MapTempFolder(out, sizeof out, v.c_str());
  return 0;
}
