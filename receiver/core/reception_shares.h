// What a reception takes of the storage all receptions share, written once
// for both receivers: its shares of the bitmap and resume budgets
// (receive_budget.h) and its held resume file. Each answers false with the
// refusal's reason; the receiver writes it after its own prefix ("Receiver
// <id> ..." or "Velarin <id> ..."), so that both tell a refusal alike.
#pragma once

#include "receiver/core/receive_budget.h"

#include <cstdint>
#include <string>

namespace tovra {

class ReceiveDirectoryMap;
class RefusalLog;

// After the storage's upkeep (stale_files.h), takes `bitmap_bytes` of the
// bitmap budget and reserves what transmission `id`'s resume file of
// `resume_bytes` needs of the resume folder's (its file found there counted
// already). When the folder's budget is full, the folder is counted again
// and transmissions at rest give way (stale_files.h). False, holding
// nothing, when either would still pass its limit; `why` then reads "its
// bitmaps of N bytes would pass ..." or "its resume file of N bytes ...".
bool TakeReceptionShares(ReceiveDirectoryMap& directories, const std::string& resume_folder, RefusalLog* upkeep_log,
                         std::uint32_t id, std::uint64_t bitmap_bytes, std::uint64_t resume_bytes,
                         BitmapGrant& bitmap, ResumeGrant& resume, std::string& why);

// Whether the disk of `folder` keeps the floor free besides the `need`
// bytes a new reception of transmission `id` starts with (its first region:
// a reception that could not write one would hold its place for nothing),
// once transmissions at rest gave way (stale_files.h); *free the free bytes
// then, -1 when they cannot be known (then true).
bool KeepsFloorFor(ReceiveDirectoryMap& directories, const std::string& resume_folder, RefusalLog* log,
                   std::uint32_t id, const std::string& folder, std::uint64_t floor, std::uint64_t need,
                   std::int64_t* free);

// A transmission's resume file as its receiver holds it.
struct HeldResumeFile {
  int fd = -1;
  std::string path;
  bool existed = false;  // found there, not made now
};

// Opens transmission `id`'s resume file in `folder` (the folder made when
// missing), holds it and hands it to the grant (ResumeGrant::Hold). False,
// holding nothing, when there is no folder, it cannot be made, the path is
// longer than 259 characters, or the file cannot be opened (held by another
// receiver of the same transmission, say); `why` says which.
bool OpenHeldResume(const std::string& folder, std::uint32_t id, ResumeGrant& grant, HeldResumeFile& held,
                    std::string& why);

}  // namespace tovra
