// Splitting a path at its last separator: '/' for the station's file paths,
// '\' for the sender's item names. One trailing separator is dropped first;
// a path without a separator is its own last component with an empty parent.
//
//   LastPathComponent("/recv/a/", '/') == "a", ParentPath("/recv/a/", '/') == "/recv"
#pragma once

#include <string>
#include <string_view>

namespace tovra::viewer {

inline constexpr char kFileSeparator = '/';
inline constexpr char kItemSeparator = '\\';

std::string LastPathComponent(std::string_view path, char separator);
std::string ParentPath(std::string_view path, char separator);
// The folder of a station file path: its parent, or "/" for a path directly
// under the root (whose parent is empty).
std::string FileDirectory(std::string_view path);
// The same, as parts of the path given ("/" standing alone).
std::string_view LastPathComponentView(std::string_view path, char separator);
std::string_view ParentPathView(std::string_view path, char separator);
std::string_view FileDirectoryView(std::string_view path);

}  // namespace tovra::viewer
