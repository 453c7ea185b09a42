#include "receiver/core/receive_budget.h"

#include "platform/process_tally.h"
#include "plugin/registry_read.h"

#include <algorithm>
#include <sys/stat.h>

namespace tovra {
namespace {

constexpr const char* kReceiveKey = "Software\\Vequor\\Tovra\\Receive";

ProcessTally& Bitmaps() { return ProcessTally::Named("tovra.receive.bitmap-bytes"); }
// What is counted and reserved, and of it what the files hold.
ProcessTally& ResumeFolder() { return ProcessTally::Named("tovra.receive.resume-folder-bytes"); }
ProcessTally& AtRest() { return ProcessTally::Named("tovra.receive.resume-file-bytes"); }

std::uint64_t Megabytes(const char* name, std::uint64_t fallback) {
  int value = 0;
  if (!ReadRegistryDword(HKEY_LOCAL_MACHINE, kReceiveKey, name, &value)) return fallback;
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(value)) << 20;
}

// 0 for a file that is gone (unlinked while held).
std::uint64_t HeldSize(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_nlink == 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

ReceiveLimits ReadReceiveLimits() {
  ReceiveLimits limits;
  limits.bitmap_bytes = Megabytes("BitmapMemoryLimitMB", limits.bitmap_bytes);
  limits.resume_bytes = Megabytes("ResumeFolderLimitMB", limits.resume_bytes);
  int days = 0;
  if (ReadRegistryDword(HKEY_LOCAL_MACHINE, kReceiveKey, "TempExpiryDays", &days)) {
    limits.expiry_days = static_cast<std::uint32_t>(days);
  }
  return limits;
}

bool BitmapGrant::Take(std::uint64_t bytes, std::uint64_t limit) {
  Release();
  if (!Bitmaps().TryAdd(bytes, limit)) return false;
  bytes_ = bytes;
  return true;
}

void BitmapGrant::Release() {
  if (bytes_) Bitmaps().Subtract(bytes_);
  bytes_ = 0;
}

std::uint64_t BitmapGrant::InUse() { return Bitmaps().Value(); }

// Unsettled, the file is as it was found, and counted so at rest.
ResumeGrant::~ResumeGrant() { ResumeFolder().Subtract(reserved_); }

bool ResumeGrant::Reserve(std::uint64_t planned, std::uint64_t existing, std::uint64_t limit) {
  const std::uint64_t growth = planned - std::min(planned, existing);
  if (!ResumeFolder().TryAdd(growth, limit)) return false;
  planned_ = planned;
  reserved_ = growth;
  return true;
}

void ResumeGrant::Hold(int fd) {
  // What the file has is counted at rest already (by the last count of the
  // folder, or by the reception that left it): only its growth is reserved.
  existing_ = HeldSize(fd);
  const std::uint64_t growth = planned_ - std::min(planned_, existing_);
  if (growth > reserved_) ResumeFolder().Add(growth - reserved_);
  if (growth < reserved_) ResumeFolder().Subtract(reserved_ - growth);
  reserved_ = growth;
  held_ = true;
}

void ResumeGrant::Resized(int fd) {
  if (!held_) return;
  const std::uint64_t now = HeldSize(fd);
  const std::uint64_t growth = planned_ - std::min(planned_, now);
  ResumeFolder().Subtract(existing_ + reserved_);
  ResumeFolder().Add(now + growth);
  AtRest().Subtract(existing_);
  AtRest().Add(now);
  existing_ = now;
  reserved_ = growth;
}

void ResumeGrant::Settle(int fd) {
  if (!held_) return;
  const std::uint64_t now = HeldSize(fd);
  ResumeFolder().Subtract(existing_ + reserved_);
  ResumeFolder().Add(now);
  AtRest().Subtract(existing_);
  AtRest().Add(now);
  existing_ = reserved_ = 0;
  held_ = false;
}

std::uint64_t ResumeGrant::InUse() { return ResumeFolder().Value(); }

void ResumeGrant::Recount(std::uint64_t folder_bytes) {
  // A reception that settles during the count may be off by its file's
  // change until the next count; nothing else comes between.
  const std::uint64_t counted = AtRest().Value();
  if (folder_bytes > counted) {
    AtRest().Add(folder_bytes - counted);
    ResumeFolder().Add(folder_bytes - counted);
  } else {
    AtRest().Subtract(counted - folder_bytes);
    ResumeFolder().Subtract(counted - folder_bytes);
  }
}

void ResumeGrant::Removed(std::uint64_t bytes) {
  AtRest().Subtract(bytes);
  ResumeFolder().Subtract(bytes);
}

}  // namespace tovra
