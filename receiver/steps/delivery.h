// What the package-extraction step does for one received file, and what it
// keeps while it goes through the files of a transmission.
//
// - DeliverFile: a plain file moves from its temporary data path to its
//   local path and takes the sent modification time; a ".qpk" file (any
//   case) is a package part and goes to UnpackPackagePart.
// - UnpackPackagePart: moves the part into the temporary folder under the
//   name its package's parts share, and once every part of the package is
//   there, extracts it into the file's local folder (entries whose
//   destination is newer are left alone) and deletes the parts. A package's
//   entry names are the sender's; the package library confines them to that
//   folder, which it is given open (as DeliverFile reached it), and writes
//   each entry under a hidden name beside its destination, renamed into
//   place when whole (what a killed unpack left there goes at the next
//   unpack into that folder).
// Both answer PP_OK or PP_E_FAIL and record each delivered path under
// TI_ExtractedFiles.
//
// Others may write into a receive folder, so nothing below it is followed
// when it is a link: a file's folders are walked and made from the receive
// folder that holds its local path (the operator's folder, which may itself
// be a link), a link on the way refuses the file, and the file is renamed
// into place through its folder's descriptor, replacing only a plain file.
// A path below no receive folder (a drive or network path let through as it
// is) names where the sender may write anyway: its folder is made as named.
#pragma once

#include "component/diagnostic_log.h"
#include "component/transmission_info.h"
#include "platform/unique_fd.h"
#include "receiver/core/receive_directory_map.h"
#include "component/receive_results.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tovra {

struct Delivery {
  ITransmissionInfo* info = nullptr;
  IDiagnosticLog* log = nullptr;  // may be null
  ReceiveDirectoryMap* directories = nullptr;  // the receive folders; none: every path as named
  TINode extracted = nullptr;     // TI_ExtractedFiles
  std::uint32_t counter = 0;
  // Cleared by the first file that brings something new.
  bool nothing_new = true;

  // Adds the next child of TI_ExtractedFiles with the path.
  void Record(const std::string& path);
  // The folder of a local path, opened as OpenDestination opens it, and the
  // file's name in it; -1 with errno set when it cannot be. The folder stays
  // open for the next file of the same folder, so that the files of one
  // folder do not each walk and open it again.
  int FolderOf(const std::string& local_path, std::string& name);
  // One line of the diagnostic log, when there is one.
  template <class... Args>
  void Log(const char* format, Args... args) {
    if (log) log->Log(100, format, args...);
  }

 private:
  std::string open_path_;  // the folder that open_folder_ is, with its device and inode
  dev_t open_device_ = 0;
  ino_t open_inode_ = 0;
  std::optional<UniqueFd> open_folder_;
};

// The received file as the step reads it: copies, since the record lives in
// the tree that the step changes.
struct DeliveredFile {
  std::int32_t status = 0;
  std::string local_path;
  std::string local_folder;
  std::string temp_data_path;
  std::uint32_t modification_time = 0;
};

// *had_data (when given): whether the file had its data when delivery began
// (present at the set-up, or its temporary data there), told even when the
// delivery fails, which then says what became of it.
int DeliverFile(Delivery& d, const DeliveredFile& file, bool* had_data = nullptr);
// folder_fd: the file's folder as DeliverFile opened it (the caller's).
int UnpackPackagePart(Delivery& d, const DeliveredFile& file, int folder_fd);

// A file whose received data is no longer as it came (gone, or decoded but
// not made whole): incomplete, none of its packets counted as received, so
// that a retransmission brings it whole again.
void ForgetReceivedData(ITransmissionInfo* info, TINode node);

// Whether the path's extension is ".qpk", in any letter case.
bool IsPackagePath(const std::string& path);

}  // namespace tovra
