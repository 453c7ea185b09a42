// The resume file of a high-speed transmission (version 1), kept in the
// receivers' resume folder under "<transmission id>.ZTI" (resume_file.h):
//
//   "ITQZ", uint32 version 0x00010000, then the received-packet bitmap of the
//   N data packets, ((N - 1) >> 3) + 1 bytes (PacketBitmap's layout).
//
// Readers take any version whose high 16 bits are 1 and ignore what follows
// the bitmap, so a longer file left by an earlier writer still reads; the
// file receiver's version 2 is refused here, as version 1 is there.
//
// The version's low 16 bits say whether the data file is kept: 2 or 3 when
// it holds the file as the post-processing made it (complete, or repaired)
// and only waits to be delivered, then with every bit set; 0 while the
// packets are still being received into it. Any other value is read as 0.
#pragma once

#include "receiver/core/packet_bitmap.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tovra::hs {

inline constexpr std::uint32_t kResumeVersion1 = 0x00010000;
inline constexpr std::size_t kResumeHeader1 = 8;

// The file's first bytes, with the kept status (0: not kept); the bitmap
// follows them.
std::array<std::uint8_t, kResumeHeader1> ResumeHeaderBytes(std::int32_t kept_status = 0);
// The whole file for this bitmap, with the kept status (0: not kept).
std::vector<std::uint8_t> ResumeBytes(const PacketBitmap& bitmap, std::int32_t kept_status = 0);
// Copies the stored bitmap into bitmap (sized by the caller) and the kept
// status into *kept_status when given; false when the magic or version is
// not this format's or fewer than its bytes follow.
bool ReadResume(std::span<const std::uint8_t> file, PacketBitmap& bitmap, std::int32_t* kept_status = nullptr);

}  // namespace tovra::hs
