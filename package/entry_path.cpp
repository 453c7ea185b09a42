/*
 * Converts entry names between the package's form and the file system's. One direction merely
 * swaps separators; the other rebuilds the path part by part, so that what comes out is relative
 * and has "/" between its parts.
 */
#include "package/entry_path.h"

#include <cctype>

#include "package/qpk.h"

namespace tovra::pkg {

std::string StoredEntryName(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

std::optional<std::string> SafeRelativePath(std::string_view name) {
  // The join skips leading blanks, so " ../x" would climb once joined.
  name = SkipLeadingBlanks(name);
  if (name.empty() || name.front() == '\\' || name.front() == '/') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return std::nullopt;
  std::string out;
  size_t start = 0;
  // Empty and "." parts are dropped, so "a\\.\b" gives "a/b". A ".." is refused wherever it
  // stands, even in "a\..\b", which would stay inside.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace tovra::pkg
