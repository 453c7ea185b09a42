/*
 * Admits a reception to the shared storage by testing a limit first and making room only when the
 * test fails. KeepsFloorFor and TakeReceptionShares both let resting transmissions be given up and
 * then test again, and that second test decides. OpenHeldResume turns a folder and an id into a
 * locked descriptor for the grant. The grants and the reason text belong to the caller.
 */
#include "receiver/core/reception_shares.h"

#include "platform/files.h"
#include "receiver/core/resume_file.h"
#include "receiver/core/receive_directory_map.h"
#include "receiver/core/stale_files.h"
#include "receiver/core/temp_data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace tovra {
namespace {

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text past 1023 characters is cut, so a reason that quotes a long folder path may lose its end.
std::string Formatted(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// The size of a regular file at path (never through a link), 0 when none.
std::uint64_t FoundSize(const std::string& path) {
  struct stat st;
  // lstat describes a link itself, so S_ISREG turns it down; OpenHeldResumeFile would not open one
  // either.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

bool KeepsFloorFor(ReceiveDirectoryMap& directories, const std::string& resume_folder, RefusalLog* log,
                   std::uint32_t id, const std::string& folder, std::uint64_t floor, std::uint64_t need,
                   std::int64_t* free) {
  if (KeepsFloor(folder, floor + need, free)) return true;
  // The result is ignored because the disk is measured again below. With a floor of 100 and a need
  // of 10, room is asked for until 110 bytes are free.
  MakeDiskRoom(directories.TempFolders(), resume_folder, id, folder, floor + need, log);
  return KeepsFloor(folder, floor + need, free);
}

bool TakeReceptionShares(ReceiveDirectoryMap& directories, const std::string& resume_folder, RefusalLog* upkeep_log,
                         std::uint32_t id, std::uint64_t bitmap_bytes, std::uint64_t resume_bytes,
                         BitmapGrant& bitmap, ResumeGrant& resume, std::string& why) {
  // Comes before the budgets are tested because a due pass recounts the resume bytes in use. It
  // spares this id's own files from expiry.
  ReceiveStorageUpkeep(directories, resume_folder, upkeep_log, id);
  const ReceiveLimits limits = ReadReceiveLimits();
  if (!bitmap.Take(bitmap_bytes, limits.bitmap_bytes)) {
    why = Formatted("its bitmaps of %llu bytes would pass the limit of %llu bytes for all receptions (%llu in use)",
                    static_cast<unsigned long long>(bitmap_bytes),
                    static_cast<unsigned long long>(limits.bitmap_bytes),
                    static_cast<unsigned long long>(BitmapGrant::InUse()));
    return false;
  }
  // With an empty folder the path would be "/<id>.ZTI" in the root, so nothing is looked up.
  const std::uint64_t existing = resume_folder.empty() ? 0 : FoundSize(ResumeFilePath(resume_folder, id));
  // The min keeps the unsigned difference from wrapping: 1000 bytes with 400 found grow by 600,
  // with 1500 found by 0.
  const std::uint64_t growth = resume_bytes - std::min(resume_bytes, existing);
  // MakeResumeRoom reserves nothing itself, so Reserve must run again and can still fail.
  if (!resume.Reserve(resume_bytes, existing, limits.resume_bytes) &&
      !(MakeResumeRoom(directories.TempFolders(), resume_folder, id, growth, limits.resume_bytes, upkeep_log) &&
        resume.Reserve(resume_bytes, existing, limits.resume_bytes))) {
    bitmap.Release();
    why = Formatted("its resume file of %llu bytes would pass the resume folder's limit of %llu bytes (%llu in use)",
                    static_cast<unsigned long long>(resume_bytes),
                    static_cast<unsigned long long>(limits.resume_bytes),
                    static_cast<unsigned long long>(ResumeGrant::InUse()));
    return false;
  }
  return true;
}

bool OpenHeldResume(const std::string& folder, std::uint32_t id, ResumeGrant& grant, HeldResumeFile& held,
                    std::string& why) {
  if (folder.empty()) {
    why = "No resume folder";
    return false;
  }
  if (!CreateDirectoryTree(folder)) {
    why = Formatted("Resume folder <%s> cannot be made: %s", folder.c_str(), std::strerror(errno));
    return false;
  }
  held.path = ResumeFilePath(folder, id);
  if (held.path.size() > 259) {
    why = Formatted("Resume file path <%s> longer than 259 characters", held.path.c_str());
    return false;
  }
  held.fd = OpenHeldResumeFile(held.path, &held.existed);
  if (held.fd < 0) {
    why = Formatted("Resume file <%s> cannot be opened: %s", held.path.c_str(), std::strerror(errno));
    return false;
  }
  // Reached only with an open, locked descriptor; nothing here closes it.
  grant.Hold(held.fd);
  return true;
}

}  // namespace tovra
