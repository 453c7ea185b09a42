/*
 * Reduces an object name to one usable file name component, or to an empty string when that cannot
 * be done.
 */
#include "platform/object_name.h"

namespace tovra {

std::string BareObjectName(const std::string& name) {
  std::string bare = name;
  static const std::string global = "Global\\";
  if (bare.compare(0, global.size(), global) == 0) bare.erase(0, global.size());
  // The length 3 keeps the NUL in the searched set.
  if (bare.empty() || bare == "." || bare == ".." || bare.size() > 200 ||
      bare.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    return {};
  return bare;
}

}  // namespace tovra
