/*
 * Keeps the listed folders and the unsaved edits in two tables and moves the edits to the registry
 * on request. Add, Delete and Edit change both tables at once, so the rows show an edit before it
 * is stored. Save empties the pending table edit by edit and leaves the listed folders as they
 * are; Reload replaces them and drops whatever was pending.
 */
#include "confpages/model/script_folders.h"

#include <cstdint>

#include "confpages/model/script_folder_text.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace tovra {

void ScriptFoldersModel::Reload() {
  // Cleared before the key is opened, so unsaved edits are gone even when the registry cannot be
  // read.
  folders_.Clear();
  pending_.Clear();
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kScriptFoldersPath) != ERROR_SUCCESS &&
      key.Create(HKEY_LOCAL_MACHINE, kScriptFoldersPath) != ERROR_SUCCESS)
    return;
  std::string name;
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  for (DWORD index = 0; key.EnumValue(index, name, &type, &data) == ERROR_SUCCESS; ++index) {
    // The service skips a name that no path can have: so does the list.
    if (type != REG_SZ || !FitsPathLimit(name)) continue;
    std::string text(data.begin(), data.end());
    // Registry strings usually carry their closing NUL in the data: the six bytes of "a.tvr\0"
    // become five characters. Left in, it would make Edit see a difference in equal texts.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    folders_.Set(name, std::move(text));
  }
}

bool ScriptFoldersModel::Add(const std::string& folder, const std::string& text) {
  // Asked before Set, after which the folder would always be found.
  const bool listed = folders_.Find(folder) != nullptr;
  folders_.Set(folder, text);
  pending_.Set(folder, text);
  return listed;
}

void ScriptFoldersModel::Delete(const std::string& folder) {
  folders_.Remove(folder);
  // The empty text marks a deletion and replaces an earlier pending edit of the same folder.
  pending_.Set(folder, "");
}

bool ScriptFoldersModel::Edit(const std::string& folder, const std::string& text) {
  const std::string* old = folders_.Find(folder);
  // old points into the folder table, so the comparison must come before Set overwrites that text.
  if (!old || *old == text) return false;
  folders_.Set(folder, text);
  pending_.Set(folder, text);
  return true;
}

bool ScriptFoldersModel::Save() {
  bool all_written = true;
  // Entries returns a copy, so removing written edits inside the loop does not disturb the walk.
  for (const FolderTable::Entry& edit : pending_.Entries()) {
    RegKey key;
    // Create opens the key or makes it again if it has gone; a failure counts against this edit
    // only, and the loop goes on.
    LONG result = key.Create(HKEY_LOCAL_MACHINE, kScriptFoldersPath);
    if (result == ERROR_SUCCESS) {
      if (edit.text.empty()) {
        result = key.DeleteValue(edit.folder);
        if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;  // already as asked
      } else {
        result = key.SetString(edit.folder, edit.text);
      }
    }
    if (result == ERROR_SUCCESS) {
      pending_.Remove(edit.folder);
    } else {
      // The operator's edit stays, so that the next save tries it again.
      host_.ShowMessage(kScriptFoldersSaveError);
      all_written = false;
    }
  }
  host_.Broadcast(kScriptFoldersRefreshMessage);
  host_.SignalEvent(kResetScriptFoldersEvent);
  return all_written;
}

void ScriptFoldersModel::OpenScript(const std::string& text) {
  const std::string path = ScriptToOpen(text);
  if (!path.empty()) host_.Open(path);
}

}  // namespace tovra
