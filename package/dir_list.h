// Listing a folder for the functions that add files by pattern.
#pragma once

#include <string>
#include <vector>

namespace tovra::pkg {

struct DirItem {
  std::string name;
  bool directory;  // a real folder; a link to a folder is not followed
  bool regular;    // a regular file itself, not a link to one
};

// The items of a folder without "." and "..", in name order; empty when the
// folder cannot be read (then *listed, when given, is false, with errno set).
std::vector<DirItem> ListFolder(const std::string& path, bool* listed = nullptr);

}  // namespace tovra::pkg
