/*
 * Builds the station's paths from environment variables that are read anew on every call; nothing
 * is cached and no folder is made. HomeDir is the root under which the other station paths are put
 * together, RunDir leaving it only when its own variable is set. UserRegistryPath starts from the
 * user's configuration folder instead.
 */
#include "platform/home.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace tovra {
namespace {

// A variable set to nothing counts as unset, so the callers' defaults apply to both.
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

std::string HomeObjectName(const std::string& base) {
  std::string home = HomeDir();
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(home, ec);
  // Normalising can leave a slash at the end ("/srv/a/." becomes "/srv/a/"), so it is stripped
  // again; otherwise two spellings of one home would hash differently.
  if (!ec) home = StripSlash(absolute.lexically_normal().string());
  if (home == "/var/lib/tovra") return base;
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char c : home) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016" PRIx64, hash);
  return base + "-" + digits;
}

std::string HomePath(const std::string& subdir, const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return HomeSubdir(subdir) + "/" + path;
}

}  // namespace tovra
