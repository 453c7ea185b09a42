#include "viewer/model/tree_build.h"

namespace tovra::viewer {

void AddFileDirectories(PathNode& top, FilesMap& files) {
  auto rows = files.Lock();
  for (const auto& [key, entry] : *rows) top.AddPath(entry.directory, kDirectoryRules);
}

void AddSelectiveGroups(PathNode& top, SelectiveMap& selective) {
  auto rows = selective.Lock();
  top.AddPath("\\", kSelectiveRules);
  for (const auto& [guid, item] : *rows) top.AddPath(item.group, kSelectiveRules);
}

std::string NewestDirectory(FilesMap& files) {
  auto rows = files.Lock();
  bool found = false;
  std::string_view newest;  // points into the table, kept while it is locked
  std::time_t newest_time = 0;
  for (const auto& [key, entry] : *rows) {
    const std::time_t when = entry.rx_stop != 0 ? entry.rx_stop : entry.rx_start;
    // Rows walk in ascending key: an equal time later on is the later row.
    if (!found || when >= newest_time) {
      found = true;
      newest = entry.directory;
      newest_time = when;
    }
  }
  return std::string(newest);
}

PathNode* FindDirectory(PathNode& top, const std::string& directory) {
  return directory.empty() ? nullptr : top.FindPath(directory, kDirectoryRules);
}

PathNode* FindGroup(PathNode& top, const std::string& group) {
  if (group.empty() || top.children().empty()) return nullptr;
  return top.children().front()->FindPath(std::string_view(group).substr(1), kSelectiveRules);
}

}  // namespace tovra::viewer
