// A station home for fuzz targets that work on files: a fresh folder made
// once per run, TOVRA_HOME pointed at it, removed when the run ends. Every
// input prepares and locks a few files there, so a memory file system, where
// there is one, keeps that from dominating the run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzzhome {

// The folder, named after the target; the run aborts when none can be made.
inline const std::string& FuzzHome(const char* name) {
  // Kept for the whole run: the exit handler below still reads it after
  // static objects are gone.
  static const std::string& home = *new std::string([name] {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    std::string tmpl = (base / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) {
      std::fprintf(stderr, "%s: no temporary folder\n", name);
      std::abort();
    }
    ::setenv("TOVRA_HOME", tmpl.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(home, ec);
    });
    return tmpl;
  }());
  return home;
}

}  // namespace fuzzhome
