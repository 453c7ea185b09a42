/*
 * Fills the two path trees from the locked maps and finds a kept choice in them again; FindGroup
 * relies on AddSelectiveGroups having added "\" first.
 */
#include "viewer/model/tree_build.h"

namespace tovra::viewer {

std::vector<std::string> FileDirectories(FilesMap& files) {
  auto rows = files.Lock();
  const std::vector<std::string_view> folders = rows->Directories();
  // Copied to strings while rows still holds the lock, as the views do not own their text.
  return {folders.begin(), folders.end()};
}

void AddFileDirectories(PathNode& top, FilesMap& files) {
  for (const std::string& folder : FileDirectories(files)) top.AddPath(folder, kDirectoryRules);
}

void AddSelectiveGroups(PathNode& top, SelectiveMap& selective) {
  auto rows = selective.Lock();
  top.AddPath("\\", kSelectiveRules);
  for (const auto& [guid, item] : *rows) top.AddPath(item.group, kSelectiveRules);
}

std::string NewestDirectory(FilesMap& files) {
  auto rows = files.Lock();
  return std::string(rows->NewestDirectory());
}

PathNode* FindDirectory(PathNode& top, const std::string& directory) {
  return directory.empty() ? nullptr : top.FindPath(directory, kDirectoryRules);
}

PathNode* FindGroup(PathNode& top, const std::string& group) {
  if (group.empty() || top.children().empty()) return nullptr;
  // The first child is "\", so the group's leading one is cut off: "\A\B" is looked up there as
  // "A\B".
  return top.children().front()->FindPath(std::string_view(group).substr(1), kSelectiveRules);
}

}  // namespace tovra::viewer
