// The Script Folders page without its widgets: the watched folders of
// HKEY_LOCAL_MACHINE "Software\Vequor\Tovra\ScriptFolders" (one REG_SZ value
// per folder, named by the folder, holding its stored text), and the edits
// kept pending until a save.
//
//   ScriptFoldersModel folders(host);
//   folders.Reload();                          // the registry into the folder table
//   folders.Add("/srv/drop", "run.tvr | $x = 1;");
//   folders.Save();                            // writes, broadcasts, signals
//
// - The folder table mirrors the page's rows; the pending table holds at most
//   one edit per folder, the last one winning; an empty text there deletes the
//   folder's value. Folders compare as value names do (folder_table.h).
// - Values are read whole, however long their names and texts are, so the
//   page lists every folder that the service watches; values of other types
//   are skipped, and so are names longer than a path may be, which the
//   service skips too (FitsPathLimit, platform/files.h).
// - A save writes every pending edit in the pending table's order, shows the
//   save error once for each one that fails, and then, whatever failed and
//   also with nothing pending, posts "WM_TOVRA_SCRIPTFOLDERS_REFRESH" to every
//   window and sets "ZQ_EVENT_ResetScriptFolders". The edits that failed stay
//   pending, so that the operator's values are not lost and the next save
//   tries them again; the written ones leave the pending table. Deleting a value that is
//   already gone (a folder added and deleted again before the save) is no
//   failure: the registry is as asked.
#pragma once

#include <string>
#include <vector>

#include "confpages/model/folder_table.h"

namespace tovra {

inline constexpr char kScriptFoldersPath[] = "Software\\Vequor\\Tovra\\ScriptFolders";
inline constexpr char kScriptFoldersRefreshMessage[] = "WM_TOVRA_SCRIPTFOLDERS_REFRESH";
inline constexpr char kResetScriptFoldersEvent[] = "ZQ_EVENT_ResetScriptFolders";
inline constexpr char kScriptFoldersSaveError[] = "An error occurred while saving the ScriptFolder information";
inline constexpr char kScriptFolderInsertError[] = "Error inserting ScriptFolder into list.";

// What the page's model reaches outside the registry; tests put in fakes.
class ScriptFoldersHost {
 public:
  virtual ~ScriptFoldersHost() = default;
  // A message box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // Posts the registered message of that name to every window.
  virtual void Broadcast(const std::string& message) = 0;
  // Sets the service's event of that name.
  virtual void SignalEvent(const std::string& event) = 0;
  // Opens the file in the program the desktop gives it.
  virtual void Open(const std::string& path) = 0;
};

class ScriptFoldersModel {
 public:
  explicit ScriptFoldersModel(ScriptFoldersHost& host) : host_(host) {}

  // Empties both tables and reads the registry into the folder table; the key
  // is made when it is missing. Nothing is read when it neither opens nor can
  // be made.
  void Reload();

  // The folders in the order the page lists them after a load.
  std::vector<FolderTable::Entry> Rows() const { return folders_.Entries(); }
  const FolderTable& folders() const { return folders_; }
  const FolderTable& pending() const { return pending_; }

  // A new or listed folder with its stored text, pending; true when the folder
  // was listed already (its row is replaced).
  bool Add(const std::string& folder, const std::string& text);
  // The folder goes from the list; its value is deleted at the save.
  void Delete(const std::string& folder);
  // The listed folder's new stored text: true when it differs from the old one
  // (compared exactly), which then is pending; false changes nothing.
  bool Edit(const std::string& folder, const std::string& text);

  // Writes the pending edits and tells the service and every window; true
  // when every edit was written. An edit that could not be written stays
  // pending, with its text, for the next save.
  bool Save();

  // Opens the script of a stored text (script_folder_text.h's ScriptToOpen);
  // nothing when there is none to open.
  void OpenScript(const std::string& text);

 private:
  ScriptFoldersHost& host_;
  FolderTable folders_;
  FolderTable pending_;
};

}  // namespace tovra
