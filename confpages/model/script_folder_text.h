// One watched folder's registry text as the Script Folders page edits it:
// the script path, or the script path, " | " and an initialization text; and
// the script that the page opens for it.
//
//   SplitStoredText("a.tvr   |  b | c")  ->  {"a.tvr", "b | c"}
//   JoinStoredText("a.tvr", "  $x=1;")   ->  "a.tvr | $x=1;"
//
// The page opens the file the service would run: a relative script is looked
// for along the service's ScriptPaths as the engine looks for it
// (platform/find_file.h).
#pragma once

#include <string>
#include <string_view>

namespace tovra {

struct StoredText {
  std::string script;          // before the first "|", trailing blanks removed
  std::string initialization;  // after it, leading blanks removed
};

// The text split at its first "|"; without one it is all script.
StoredText SplitStoredText(std::string_view text);

// The script alone when the initialization is empty or blank, else the
// script, " | " and the initialization without its leading blanks.
std::string JoinStoredText(std::string_view script, std::string_view initialization);

// The script's full path along the comma-separated search list: an absolute
// script unchanged, found or not; a relative one in the first entry that
// holds it (blank entries skipped); empty when none does or the script is.
std::string ResolveScriptPath(const std::string& script, const std::string& search);

// The file to open for a stored text: its script, resolved along ScriptPaths
// of the service's key when that can be read, else as it stands. Empty: there
// is nothing to open.
std::string ScriptToOpen(std::string_view text);

}  // namespace tovra
