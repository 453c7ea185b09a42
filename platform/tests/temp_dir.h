// A fresh folder per test, removed with everything in it afterwards (links
// inside are removed, not followed).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tovra::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovra-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The arguments the probe program recorded, each ended by a zero byte.
inline std::vector<std::string> RecordedArguments(const std::string& path) {
  std::vector<std::string> args;
  std::string one;
  for (char c : ReadText(path)) {
    if (c) one += c;
    else args.push_back(std::exchange(one, ""));
  }
  return args;
}

// Points TOVRA_RUN at a folder of its own for the life of the object.
class RunDirScope {
 public:
  RunDirScope() {
    if (const char* v = std::getenv("TOVRA_RUN")) {
      had_ = true;
      old_ = v;
    }
    setenv("TOVRA_RUN", (dir_ / "run").c_str(), 1);
  }
  ~RunDirScope() {
    if (had_) setenv("TOVRA_RUN", old_.c_str(), 1);
    else unsetenv("TOVRA_RUN");
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  bool had_ = false;
  std::string old_;
};

}  // namespace tovra::test
