// ReceiveDirectoryMap: where received files land and where their data is
// kept meanwhile, from the settings under HKEY_LOCAL_MACHINE
// "Software\Vequor\Tovra\Receive":
//
// - "VirtualDir": value name = a virtual path prefix (Windows form, as
//   senders write it), data = the local folder it maps to. Without a prefix
//   "\", the root maps to InstallBase + "/Incoming" ("Setup" key).
// - "TempStorage\Overrides": value name = a local path prefix, data = the
//   temporary folder for files under it. "TempStorage" values
//   "DefaultLocalDriveTemp" (a folder relative to the root of the
//   destination's own file system) and "DefaultTemp" (default InstallBase +
//   "/Temp").
// - "AllowAbsolutePaths", "AllowNetworkPaths" (REG_DWORD): a sender's drive
//   path ("C:\dir\f", absolute once converted: "/dir/f") or network path
//   ("\\server\share\f": "/server/share/f") is used as it is. Refused, a
//   drive becomes a first folder under the root ("C:\f.txt": <root>/C/f.txt)
//   and a network path a path under the root.
//
// Prefixes match ignoring ASCII case, the longest first. A virtual path is
// the sender's: a mapped path with a ".." component, a double quote or a
// control character is refused, whatever the settings, and so is one that
// names a receive folder itself ("\", ".", "\.\" and the like): no file
// could be delivered there.
//
// The map reloads its settings at the first lookup after the event
// "ZQ_EVENT_UpdateReceiveDirectories" is set. The process has one such event,
// whichever module made it (platform/named_event.h); testing it clears it,
// and each map keeps the event's signal count that it last loaded at, so one
// signal reloads the map of every module (Receiver's and Velarin's alike)
// at its next lookup, not only that of the module that looks first. Lookups
// and reloads may come from any thread. A SteadyLookups held by a thread
// asks once for all its lookups (a set-up of many files, a chain run): a
// signal while it lives applies from the next one.
#pragma once

#include "platform/named_event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovra {

// Forms of a path as senders and settings write it.
bool IsDrivePath(const char* text);    // its second character is ':'
bool IsNetworkPath(const char* text);  // two leading slashes of either kind
char DriveLetter(const char* text);    // the letter of "X:...", else 0

inline constexpr const char* kReceiveDirectoriesEvent = "ZQ_EVENT_UpdateReceiveDirectories";

class ReceiveDirectoryMap {
 public:
  explicit ReceiveDirectoryMap(const std::string& event_name = kReceiveDirectoriesEvent);

  // The local path of a received file: 0, or -1 when it cannot be mapped,
  // is refused, or does not fit in dst_size bytes with its NUL. *names_folder
  // (when given) tells whether the refusal was for naming a receive folder.
  int MapVirtualPath(char* dst, unsigned dst_size, const char* virtual_path, bool* names_folder = nullptr);
  // The temporary folder for a local path: 0 or -1, as above.
  int MapTempFolder(char* dst, unsigned dst_size, const char* local_path);
  // Every folder the map may keep temporary data in: the default one, the
  // overrides' and the drive-relative one below the file system of each
  // receive folder.
  std::vector<std::string> TempFolders();
  // The receive folder that holds a local path: the full form of the
  // longest mapped local folder that the path lies below; empty when none
  // does (a drive or network path let through as it is).
  std::string ReceiveFolderOf(const std::string& local_path);

  // While one lives, this map's lookups on the thread that made it keep the
  // settings it found (reloaded when signalled, as a lookup would).
  class SteadyLookups {
   public:
    explicit SteadyLookups(ReceiveDirectoryMap& map);
    ~SteadyLookups();
    SteadyLookups(const SteadyLookups&) = delete;
    SteadyLookups& operator=(const SteadyLookups&) = delete;

   private:
    const ReceiveDirectoryMap* previous_;
  };

 private:
  struct Entry {
    std::string prefix;
    std::string folder;
  };
  void ReloadWhenSignalled();
  void Load();  // with mu_ held
  // The full local path into dst, unless it is a receive folder itself.
  int FinishReceivedPath(char* dst, unsigned dst_size, const std::string& path, bool* names_folder);

  std::string event_name_;
  std::mutex event_mu_;  // guards event_
  std::shared_ptr<NamedEvent> event_;
  std::atomic<std::uint64_t> seen_{0};  // the event's signal count at the last load
  std::mutex mu_;  // guards everything below
  std::vector<Entry> virtual_;
  std::vector<Entry> overrides_;
  std::string drive_temp_;
  std::string default_temp_;
  bool allow_absolute_ = false;
  bool allow_network_ = false;
};

// The module's one map, read at its first use.
ReceiveDirectoryMap& ModuleReceiveDirectories();

// The root folder of the file system that holds the path (or would hold it,
// for parts that do not exist yet).
std::string FileSystemRoot(const std::string& path);

}  // namespace tovra
