// What all receptions of the process together may hold: the packet bitmaps
// in memory and the resume files in the resume folder. Both receiver modules
// (Receiver and Velarin) draw on one budget each per process, kept in
// process-wide tallies (platform/process_tally.h), since they share the
// process's memory and the one resume folder. A reception that would pass a
// budget is refused before it makes anything (for the resume folder, once
// transmissions at rest could not give way: stale_files.h); what it holds
// goes back when it ends.
//
// Settings, REG_DWORD under "Software\Vequor\Tovra\Receive", read at each
// reception: "BitmapMemoryLimitMB" (default 64), "ResumeFolderLimitMB"
// (default 64), and "TempExpiryDays" (default 7) for stale_files.h.
#pragma once

#include <cstdint>

namespace tovra {

struct ReceiveLimits {
  std::uint64_t bitmap_bytes = 64ull << 20;
  std::uint64_t resume_bytes = 64ull << 20;
  std::uint32_t expiry_days = 7;
};

ReceiveLimits ReadReceiveLimits();

// A share of the bitmap budget, given back when destroyed.
class BitmapGrant {
 public:
  BitmapGrant() = default;
  ~BitmapGrant() { Release(); }
  BitmapGrant(const BitmapGrant&) = delete;
  BitmapGrant& operator=(const BitmapGrant&) = delete;

  // False, holding nothing, when the bytes would pass the limit.
  bool Take(std::uint64_t bytes, std::uint64_t limit);
  void Release();
  // What all receptions of the process hold now.
  static std::uint64_t InUse();

 private:
  std::uint64_t bytes_ = 0;
};

// A reception's share of the resume folder: the bytes its resume file may
// come to. The folder's tally is what its resume files hold (those at rest
// and those of live receptions, as they are now) and what live receptions
// reserved to grow theirs by.
//
// Reserve before the file is opened, given the size the file has now (0
// when there is none): that much is counted already, so only the rest of
// the planned size is reserved. Hold once it is held (the reservation set
// right when the file turned out otherwise); Resized after it was emptied
// while held; Settle while it is still held, after it is written or
// deleted: its size then stays counted at rest. A grant destroyed unsettled
// gives back what it reserved, the file counted as found.
class ResumeGrant {
 public:
  ResumeGrant() = default;
  ~ResumeGrant();
  ResumeGrant(const ResumeGrant&) = delete;
  ResumeGrant& operator=(const ResumeGrant&) = delete;

  bool Reserve(std::uint64_t planned, std::uint64_t existing, std::uint64_t limit);
  void Hold(int fd);
  void Resized(int fd);
  void Settle(int fd);
  // What the resume folder holds and is reserved for.
  static std::uint64_t InUse();
  // After the folder was read (stale_files.h): its resume files hold
  // folder_bytes, whatever the tally thought (files removed by hand, say).
  static void Recount(std::uint64_t folder_bytes);
  // Resume files of that many bytes were removed.
  static void Removed(std::uint64_t bytes);

 private:
  std::uint64_t planned_ = 0;
  std::uint64_t reserved_ = 0;  // on top of what the file has
  std::uint64_t existing_ = 0;
  bool held_ = false;
};

}  // namespace tovra
