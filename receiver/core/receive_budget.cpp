#include "receiver/core/receive_budget.h"

#include "platform/process_tally.h"
#include "plugin/registry_read.h"

#include <sys/stat.h>

namespace tovra {
namespace {

constexpr const char* kReceiveKey = "Software\\Vequor\\Tovra\\Receive";

ProcessTally& Bitmaps() { return ProcessTally::Named("tovra.receive.bitmap-bytes"); }
ProcessTally& ResumeFolder() { return ProcessTally::Named("tovra.receive.resume-folder-bytes"); }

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

bool ResumeGrant::Reserve(std::uint64_t planned, std::uint64_t limit) {
  if (!ResumeFolder().TryAdd(planned, limit)) return false;
  reserved_ = planned;
  return true;
}

void ResumeGrant::Hold(int fd) {
  // What the file has is counted at rest already (by the first pass, or by
  // the reception that left it).
  existing_ = HeldSize(fd);
  const std::uint64_t counted = existing_ < reserved_ ? existing_ : reserved_;
  ResumeFolder().Subtract(counted);
  reserved_ -= counted;
  held_ = true;
}

void ResumeGrant::Settle(int fd) {
  if (!held_) return;
  ResumeFolder().Subtract(existing_ + reserved_);
  ResumeFolder().Add(HeldSize(fd));
  existing_ = reserved_ = 0;
  held_ = false;
}

std::uint64_t ResumeGrant::InUse() { return ResumeFolder().Value(); }

void ResumeGrant::AfterExpiry(std::uint64_t kept, std::uint64_t removed) {
  if (!ResumeFolder().SeedOnce([kept] { return kept; })) ResumeFolder().Subtract(removed);
}

}  // namespace tovra
