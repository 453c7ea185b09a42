// Script folders: watched drop folders. Every file put into a folder is moved
// into the folder's "Process" subfolder and the folder's script is queued with
// $Filename naming the moved file (service/script_folder_text.h).
//
// Registry: HKEY_LOCAL_MACHINE "Software\Vequor\Tovra\ScriptFolders" (created
// empty when missing), one REG_SZ value per folder, named by the folder's path,
// with the script path and an initialization text as data; values of other
// types are skipped, and so, with an error record, is a name longer than a
// path may be (the folders after it are watched all the same). "ScriptFolderPollingInterval" (REG_DWORD, service key):
// the wait in milliseconds, default 10000, at least 500.
//
//   ScriptFolderList folders(logger, &runner);
//   folders.StartAll();   // start-up
//   folders.Reset();      // on "ZQ_EVENT_ResetScriptFolders"
//   folders.StopAll();    // shut-down
//
// - One thread per folder. It waits for inotify events on the folder (or, when
//   none can be had, polls at the interval) and then runs passes 500 ms apart
//   until a pass finds nothing to take.
// - A pass takes every entry that is not a folder; a symbolic link (the shell
//   link of this station) is taken, as the link itself, when its target
//   exists, and a dangling one ends the pass there.
// - A regular file still open for writing by any process is left for a later
//   pass: a read lease is refused while a writer has it open. Where no lease
//   can be had (a file of another owner, a file system without leases) the
//   file is taken once its size, time and inode are the same as at the
//   previous pass.
// - An older file of the same name in Process is replaced, even a read-only
//   one. A file that cannot be moved is tried again at the next pass.
// - A moved file whose path cannot stand in the run's text (a double quote,
//   CR or LF) is not run: one error record names it, and it stays in Process.
// - Changes to ScriptFolders or the interval are seen by StartAll (and so by
//   Reset) only.
//
// Threads: StartAll, StopAll and Reset are called from one thread at a time;
// StopAll waits for every folder thread to end. Scripts are only queued.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "component/logger.h"
#include "component/script_runner.h"
#include "platform/wait.h"

namespace tovra {

inline constexpr const char* kScriptFoldersKey = "Software\\Vequor\\Tovra\\ScriptFolders";

// How folder threads learn of changes; Polling stands in for a system without
// change notification.
enum class FolderWatch { Notifications, Polling };

class ScriptFolder {
 public:
  ScriptFolder(std::uint32_t number, std::string folder, std::string script, std::string initialization,
               std::uint32_t interval_ms, ILogger& logger, IScriptRunner* runner, FolderWatch watch);
  ScriptFolder(const ScriptFolder&) = delete;
  ScriptFolder& operator=(const ScriptFolder&) = delete;
  ~ScriptFolder() { Stop(); }

  bool Start();
  void Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  // What a regular file looked like at the last pass, for files that take no
  // lease.
  struct Seen {
    off_t size;
    std::int64_t mtime_ns;
    ino_t inode;
    bool operator==(const Seen&) const = default;
  };

  void Run();
  // Passes 500 ms apart until one finds nothing; false when stopped.
  bool PassUntilQuiet();
  // Entries taken or still waiting to be taken.
  int Pass();
  bool WrittenTo(const std::string& path, const std::string& name, std::map<std::string, Seen>& seen);
  void Handle(const std::string& name);

  const std::uint32_t number_;
  std::string folder_;
  const std::string script_;
  const std::string initialization_;
  const std::uint32_t interval_ms_;
  ILogger& logger_;
  IScriptRunner* const runner_;
  const FolderWatch watch_;
  std::unique_ptr<Event> stop_;
  std::thread thread_;
  std::map<std::string, Seen> seen_;  // folder thread only
};

class ScriptFolderList {
 public:
  ScriptFolderList(ILogger& logger, IScriptRunner* runner, FolderWatch watch = FolderWatch::Notifications)
      : logger_(logger), runner_(runner), watch_(watch) {}
  ScriptFolderList(const ScriptFolderList&) = delete;
  ScriptFolderList& operator=(const ScriptFolderList&) = delete;
  ~ScriptFolderList() { StopAll(); }

  // Reads the registry and starts every folder; true when all values were
  // read. A folder that cannot start stays idle until the next start, with
  // one error record.
  bool StartAll();
  void StopAll();
  // Logs, stops all, starts all.
  void Reset();

  // The folders of the last start; for tests.
  std::size_t Size() const { return folders_.size(); }
  std::size_t RunningCount() const;

 private:
  ILogger& logger_;
  IScriptRunner* const runner_;
  const FolderWatch watch_;
  std::vector<std::unique_ptr<ScriptFolder>> folders_;
};

}  // namespace tovra
