// The start-up folder's scripts: every entry of the folder that is not a
// folder itself (a link to a file counts) and whose full path ends in ".tvr"
// in any letter case, in the order the file system lists them.
#pragma once

#include <string>
#include <vector>

namespace tovra {

// The scripts' full paths (the folder and the name joined by a '/' unless the
// folder already ends with one); false when the folder cannot be read.
bool ListStartupScripts(const std::string& folder, std::vector<std::string>& scripts);

}  // namespace tovra
