// The sources of one run, numbered from 1, by which every error text names
// where it happened; and the folders that includes are searched in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovra {

class SourceFileTable {
 public:
  // Comma-separated folders (the engine's "ScriptPath").
  std::string search_path;

  // The same name may be added more than once; each addition gets a number.
  int32_t Add(const std::string& name);
  // Numbers count from 1; 0 names the first entry too.
  bool GetName(int32_t number, std::string& name) const;
  // The copy shares the names until either table adds one: every call of a
  // script function copies its caller's table.
  void CopyFrom(const SourceFileTable& other) {
    // A reused call context mostly has its caller's table already.
    if (search_path != other.search_path) search_path = other.search_path;
    if (names_ != other.names_) names_ = other.names_;
  }

 private:
  std::shared_ptr<std::vector<std::string>> names_;  // changed in place only while not shared
};

}  // namespace tovra
