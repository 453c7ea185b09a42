/*
 * Splits a path at its last separator into a final component and a parent. The View functions
 * return pieces of the caller's text, which must outlive them; the others return owned copies.
 */
#include "viewer/model/path_split.h"

namespace tovra::viewer {
namespace {

// Drops one separator only: "a/b/" splits like "a/b", but "a/b//" has an empty last component.
std::string_view WithoutTrailing(std::string_view path, char separator) {
  if (!path.empty() && path.back() == separator) path.remove_suffix(1);
  return path;
}

}  // namespace

std::string_view LastPathComponentView(std::string_view path, char separator) {
  path = WithoutTrailing(path, separator);
  const std::size_t at = path.rfind(separator);
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string_view ParentPathView(std::string_view path, char separator) {
  path = WithoutTrailing(path, separator);
  const std::size_t at = path.rfind(separator);
  return at == std::string_view::npos ? std::string_view() : path.substr(0, at);
}

std::string_view FileDirectoryView(std::string_view path) {
  const std::string_view parent = ParentPathView(path, kFileSeparator);
  // A file directly under the root has an empty parent, so "/x" would look like the bare name "x";
  // it gives "/" instead, while "/" alone stays empty.
  if (parent.empty() && !path.empty() && path.front() == kFileSeparator &&
      !LastPathComponentView(path, kFileSeparator).empty())
    return "/";
  return parent;
}

std::string LastPathComponent(std::string_view path, char separator) {
  return std::string(LastPathComponentView(path, separator));
}

std::string ParentPath(std::string_view path, char separator) { return std::string(ParentPathView(path, separator)); }

std::string FileDirectory(std::string_view path) { return std::string(FileDirectoryView(path)); }

}  // namespace tovra::viewer
