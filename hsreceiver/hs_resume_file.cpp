/*
 * Converts between a received-packet bitmap with its kept status and the bytes of the resume file,
 * without touching the disk. ResumeBytes builds on ResumeHeaderBytes, and ReadResume undoes both
 * into a bitmap the caller has already sized.
 */
#include "hsreceiver/hs_resume_file.h"

#include "component/transmission_info.h"
#include "platform/little_endian.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tovra::hs {

namespace {

bool IsKeptStatus(std::uint32_t status) { return status == RS_Complete || status == RS_Repaired; }

}  // namespace

std::array<std::uint8_t, kResumeHeader1> ResumeHeaderBytes(std::int32_t kept_status) {
  std::array<std::uint8_t, kResumeHeader1> out{};
  std::memcpy(out.data(), "ITQZ", 4);
  // Other values become 0 before the OR, since a negative one would overwrite the version's high
  // half. Status 2 gives 0x00010002.
  const std::uint32_t kept = IsKeptStatus(static_cast<std::uint32_t>(kept_status)) ? kept_status : 0;
  StoreU32(out.data() + 4, kResumeVersion1 | kept);
  return out;
}

std::vector<std::uint8_t> ResumeBytes(const PacketBitmap& bitmap, std::int32_t kept_status) {
  const auto header = ResumeHeaderBytes(kept_status);
  std::vector<std::uint8_t> out(header.size() + bitmap.Size());
  std::copy(header.begin(), header.end(), out.begin());
  if (bitmap.Size() > 0) {
    std::copy(bitmap.Data(), bitmap.Data() + bitmap.Size(), out.begin() + static_cast<std::ptrdiff_t>(header.size()));
  }
  return out;
}

bool ReadResume(std::span<const std::uint8_t> file, PacketBitmap& bitmap, std::int32_t* kept_status) {
  // The header size is tested first, so the later subtraction cannot wrap. On failure neither the
  // bitmap nor *kept_status is changed.
  if (file.size() < kResumeHeader1 || std::memcmp(file.data(), "ITQZ", 4) != 0 ||
      LoadU32(file.data() + 4) >> 16 != kResumeVersion1 >> 16 || file.size() - kResumeHeader1 < bitmap.Size()) {
    return false;
  }
  if (bitmap.Size() > 0) bitmap.Assign(file.data() + kResumeHeader1);
  const std::uint32_t minor = LoadU32(file.data() + 4) & 0xFFFF;
  if (kept_status) *kept_status = IsKeptStatus(minor) ? static_cast<std::int32_t>(minor) : 0;
  return true;
}

}  // namespace tovra::hs
