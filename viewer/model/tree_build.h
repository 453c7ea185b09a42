// What the two tree panes hold, apart from the widgets: the folders of every
// received file, or the groups of every selective item under the one root
// "\", and which item a rebuild chooses again.
#pragma once

#include <string>
#include <vector>

#include "viewer/model/path_tree.h"
#include "viewer/model/veskal_doc.h"

namespace tovra::viewer {

// The distinct directories of the files map's rows, each once, in the order
// of their first row; read under its lock from the folders the table keeps
// once each, so a million rows in a few hundred folders cost a few hundred.
std::vector<std::string> FileDirectories(FilesMap& files);
// The directory of every row of the files map, under its lock.
void AddFileDirectories(PathNode& top, FilesMap& files);
// "\" first, so that it is the first root item, then every item's group,
// under the map's lock.
void AddSelectiveGroups(PathNode& top, SelectiveMap& selective);

// The directory of the newest received file, under the map's lock: the
// latest reception end (its start while it has none), the later row on a tie;
// empty without rows. A tree with no kept choice opens there, so that the
// files list shows the newest files without a click.
std::string NewestDirectory(FilesMap& files);

// The item of the kept directory; nullptr when it is empty or gone.
PathNode* FindDirectory(PathNode& top, const std::string& directory);
// The item of the kept group below the root item "\"; nullptr for the root
// itself, an empty group or one that is gone.
PathNode* FindGroup(PathNode& top, const std::string& group);

// The path a chosen item stands for: its directory, or its group ("\" for
// the root item).
inline std::string DirectoryOf(const PathNode& node) { return node.Path(kDirectoryRules); }
inline std::string GroupOf(const PathNode& node) { return node.Path(kSelectiveRules); }

}  // namespace tovra::viewer
