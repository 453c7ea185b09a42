#include "viewer/model/path_split.h"

namespace tovra::viewer {
namespace {

std::string_view WithoutTrailing(std::string_view path, char separator) {
  if (!path.empty() && path.back() == separator) path.remove_suffix(1);
  return path;
}

}  // namespace

std::string LastPathComponent(std::string_view path, char separator) {
  path = WithoutTrailing(path, separator);
  const std::size_t at = path.rfind(separator);
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string ParentPath(std::string_view path, char separator) {
  path = WithoutTrailing(path, separator);
  const std::size_t at = path.rfind(separator);
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at));
}

std::string FileDirectory(std::string_view path) {
  std::string parent = ParentPath(path, kFileSeparator);
  if (parent.empty() && !path.empty() && path.front() == kFileSeparator &&
      !LastPathComponent(path, kFileSeparator).empty())
    parent = std::string(1, kFileSeparator);
  return parent;
}

}  // namespace tovra::viewer
