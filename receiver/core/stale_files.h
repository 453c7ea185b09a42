// Expiry of what receptions leave behind: the temporary data files
// ("<name>.<id>.ZDT" or "<name>.<id>_<file index>.ZDT" in the temporary
// folders) and resume files ("<id>.ZTI"
// in the resume folder) of a transmission not heard of (none of its files
// written) for "TempExpiryDays" days (receive_budget.h; 0: never) are
// removed, each with a line in the diagnostic log.
//
// Only those two kinds of name are touched, only entries right in the
// folders (no descent), only regular files (a link is never followed, nor
// removed), and never a file of a transmission a live reception holds (the
// locks of all its files are tried first: a live reception holds its resume
// file, not a data file kept from an earlier sending). What the resume
// folder keeps is counted into its budget at each pass.
//
// When a new reception finds no room (the resume folder's budget full, or
// the disk of its temporary data below MinimumFreeSpaceMB), incomplete
// transmissions at rest (no file held) give way to it, whole, the one heard
// of least lately first, each with a line; never when all there is would
// not make the room.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovra {

class ReceiveDirectoryMap;
class RefusalLog;

struct ExpiryPass {
  std::uint64_t removed = 0;              // files
  std::uint64_t resume_bytes_kept = 0;    // the resume files left, in bytes
  std::uint64_t resume_bytes_removed = 0;
};

// One pass over these folders at now (seconds since 1970); the files of
// transmission `heard` (one being set up) are left alone.
ExpiryPass ExpireStaleFiles(const std::vector<std::string>& temp_folders, const std::string& resume_folder,
                            std::int64_t now, std::uint32_t days, RefusalLog* log,
                            std::optional<std::uint32_t> heard = std::nullopt);

// Counts the resume folder again (ResumeGrant::Recount), then makes room
// for `wanted` more bytes within `limit`, giving up transmissions at rest
// other than `id`. Whether they fit now.
bool MakeResumeRoom(const std::vector<std::string>& temp_folders, const std::string& resume_folder,
                    std::uint32_t id, std::uint64_t wanted, std::uint64_t limit, RefusalLog* log);
// Whether the disk of `folder` keeps `floor` bytes free (or its free space
// cannot be known), once transmissions at rest other than `id` with data on
// that disk gave way.
bool MakeDiskRoom(const std::vector<std::string>& temp_folders, const std::string& resume_folder, std::uint32_t id,
                  const std::string& folder, std::uint64_t floor, RefusalLog* log);

// Removes from the temporary folders every regular file (never through a
// link) named "<data file name>.repair-<n>" or "<data file name>.inflate-<n>":
// the partial output of a repair or a decompression the station stopped in
// (killed, say). Each with a line; the count removed.
std::uint64_t RemovePartialResults(const std::vector<std::string>& temp_folders, RefusalLog* log);

// Called at each reception's set-up: the partial results go at the process's
// first set-up; a pass when the module sets up its first reception (its
// receive folders have just been read) and when a day has passed since the
// process's last pass.
// `id` is the transmission being set up: the pass leaves it alone.
void ReceiveStorageUpkeep(ReceiveDirectoryMap& directories, const std::string& resume_folder, RefusalLog* log,
                          std::uint32_t id);

}  // namespace tovra
