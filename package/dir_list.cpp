#include "package/dir_list.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace tovra::pkg {

std::vector<DirItem> ListFolder(const std::string& path, bool* listed) {
  std::vector<DirItem> items;
  DIR* d = ::opendir(path.empty() ? "." : path.c_str());
  if (listed) *listed = d != nullptr;
  if (!d) return items;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Links to folders are not entered, so a link loop cannot recurse for ever.
    // The folder's own record of the type spares a stat per item; only a file
    // system that leaves it unknown is asked.
    bool dir = e->d_type == DT_DIR, regular = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN) {
      const std::string full = (path.empty() ? std::string() : path + "/") + name;
      struct stat st;
      const bool known = ::lstat(full.c_str(), &st) == 0;
      dir = known && S_ISDIR(st.st_mode);
      regular = known && S_ISREG(st.st_mode);
    }
    items.push_back({name, dir, regular});
  }
  ::closedir(d);
  std::sort(items.begin(), items.end(), [](const DirItem& a, const DirItem& b) { return a.name < b.name; });
  return items;
}

}  // namespace tovra::pkg
