#include "platform/home.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tovra {
namespace {

std::string FromEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string();
}

std::string StripSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

std::string HomeDir() {
  std::string h = FromEnv("TOVRA_HOME");
  return h.empty() ? std::string("/var/lib/tovra") : StripSlash(h);
}

std::string RunDir() {
  std::string r = FromEnv("TOVRA_RUN");
  return r.empty() ? HomeDir() + "/run" : StripSlash(r);
}

std::string HomeSubdir(const std::string& name) { return HomeDir() + "/" + name; }

std::string MachineRegistryPath() { return HomeSubdir("etc") + "/registry.db"; }

std::string UserRegistryPath() {
  std::string base = FromEnv("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::string home = FromEnv("HOME");
    if (home.empty()) {
      if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
    }
    base = StripSlash(home) + "/.config";
  }
  return StripSlash(base) + "/tovra/registry.db";
}

}  // namespace tovra
