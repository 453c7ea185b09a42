// Entry names are stored in the package's own form, with "\" separators. On the
// way out to the file system they become POSIX relative paths, and a name that
// would leave its destination is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra::pkg {

// The stored form of an entry name: "/" becomes "\".
std::string StoredEntryName(std::string_view name);
// The relative POSIX path of a stored entry name, or none when the name is
// empty, absolute, holds a drive or climbs out with "..". The name is judged
// without its leading white space, as MakeFilePath joins it.
std::optional<std::string> SafeRelativePath(std::string_view name);

}  // namespace tovra::pkg
