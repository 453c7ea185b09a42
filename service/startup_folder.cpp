/*
 * Collects script paths in one pass over a directory, without descending into subfolders or
 * sorting; the output list is emptied first, so a folder that cannot be opened leaves it empty.
 */
#include "service/startup_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/ascii_case.h"

namespace tovra {

bool ListStartupScripts(const std::string& folder, std::vector<std::string>& scripts) {
  scripts.clear();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string path = prefix + entry->d_name;
    if (path.size() < 4 || !EqualNoCase(std::string_view(path).substr(path.size() - 4), ".tvr")) continue;
    struct stat info;
    // stat follows links, so a link to a folder is skipped, as is a dangling link.
    if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    scripts.push_back(path);
  }
  closedir(dir);
  return true;
}

}  // namespace tovra
