/*
 * Walks the comma-separated folders from left to right and answers the first joined path that
 * exists, so their order decides between files of one name.
 */
#include "platform/find_file.h"

#include <climits>
#include <filesystem>
#include <string_view>

#include "platform/blank_trim.h"

namespace tovra {

std::string FindFileInPath(const std::string& name, const std::string& folders) {
  if (name.empty()) return {};
  if (name.front() == '/') return name;
  std::string_view rest(folders);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string_view entry = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    entry = TrimBlanks(entry);
    if (entry.empty()) continue;

    std::string candidate(entry);
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(candidate, ec).lexically_normal();
    // PATH_MAX counts the closing null byte, so a path of exactly that length is too long; such an
    // entry is passed over and the search goes on.
    if (ec || full.native().size() >= PATH_MAX) continue;
    if (std::filesystem::exists(full, ec)) return full.native();
  }
  return {};
}

}  // namespace tovra
