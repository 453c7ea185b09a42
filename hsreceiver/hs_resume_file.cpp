#include "hsreceiver/hs_resume_file.h"

#include "platform/little_endian.h"

#include <cstring>

namespace tovra::hs {

std::vector<std::uint8_t> ResumeBytes(const PacketBitmap& bitmap) {
  std::vector<std::uint8_t> out(kResumeHeader1 + bitmap.Size());
  std::memcpy(out.data(), "ITQZ", 4);
  StoreU32(out.data() + 4, kResumeVersion1);
  if (bitmap.Size() > 0) std::memcpy(out.data() + kResumeHeader1, bitmap.Data(), bitmap.Size());
  return out;
}

bool ReadResume(std::span<const std::uint8_t> file, PacketBitmap& bitmap) {
  if (file.size() < kResumeHeader1 || std::memcmp(file.data(), "ITQZ", 4) != 0 ||
      LoadU32(file.data() + 4) >> 16 != kResumeVersion1 >> 16 || file.size() - kResumeHeader1 < bitmap.Size()) {
    return false;
  }
  if (bitmap.Size() > 0) bitmap.Assign(file.data() + kResumeHeader1);
  return true;
}

}  // namespace tovra::hs
