/*
 * Checks the resume file of a high-speed transmission in both directions: ResumeBytes turns a
 * packet bitmap and a status into bytes, and ReadResume fills a bitmap already sized for the
 * transmission. The bitmap's size comes from the caller and not from the file, which is why both
 * tests call Resize first.
 */
#include "hsreceiver/hs_resume_file.h"

#include "component/transmission_info.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HighSpeedResumeFile, NinePacketsTakeTenBytes) {
  PacketBitmap bitmap;
  ASSERT_TRUE(bitmap.Resize(9));
  for (int i : {0, 2, 8}) bitmap.Set(static_cast<std::uint64_t>(i));
  // Eight header bytes and two for nine bits. Packets 0 and 2 give 0x80 | 0x20 = 0xA0, and packet
  // 8 opens the second byte with 0x80.
  EXPECT_EQ(hs::ResumeBytes(bitmap), (Bytes{'I', 'T', 'Q', 'Z', 0x00, 0x00, 0x01, 0x00, 0xA0, 0x80}));
  EXPECT_EQ(hs::ResumeBytes(bitmap, RS_Repaired), (Bytes{'I', 'T', 'Q', 'Z', 0x03, 0x00, 0x01, 0x00, 0xA0, 0x80}));
  EXPECT_EQ(hs::ResumeBytes(bitmap, RS_Incomplete), (Bytes{'I', 'T', 'Q', 'Z', 0x00, 0x00, 0x01, 0x00, 0xA0, 0x80}));
}

TEST(HighSpeedResumeFile, WhatIsReadBack) {
  const struct {
    const char* name;
    Bytes file;
    bool read;
    Bytes bitmap;  // after reading
    std::int32_t kept = 0;
  } rows[] = {
      {"version 1", {'I', 'T', 'Q', 'Z', 0, 0, 1, 0, 0xA0, 0x80}, true, {0xA0, 0x80}},
      {"kept as repaired", {'I', 'T', 'Q', 'Z', 3, 0, 1, 0, 0xFF, 0x80}, true, {0xFF, 0x80}, RS_Repaired},
      {"kept as complete", {'I', 'T', 'Q', 'Z', 2, 0, 1, 0, 0xFF, 0x80}, true, {0xFF, 0x80}, RS_Complete},
      {"a later minor version", {'I', 'T', 'Q', 'Z', 7, 0, 1, 0, 0x40, 0x00}, true, {0x40, 0x00}},
      {"bytes after the bitmap", {'I', 'T', 'Q', 'Z', 0, 0, 1, 0, 0xFF, 0xFF, 1, 2, 3}, true, {0xFF, 0x80}},
      {"the file receiver's version 2", {'I', 'T', 'Q', 'Z', 0, 0, 2, 0, 0xFF, 0xFF}, false, {0, 0}},
      {"another magic", {'Z', 'T', 'Q', 'I', 0, 0, 1, 0, 0xFF, 0xFF}, false, {0, 0}},
      {"a bitmap cut short", {'I', 'T', 'Q', 'Z', 0, 0, 1, 0, 0xFF}, false, {0, 0}},
      {"empty", {}, false, {0, 0}},
  };
  // Bits past the ninth are dropped, so 0xFF in the second byte reads back as 0x80. A refused file
  // must leave the bitmap all zero.
  for (const auto& r : rows) {
    PacketBitmap bitmap;
    ASSERT_TRUE(bitmap.Resize(9));
    // Starts at a value no row expects, so a successful read has to store the status even when it
    // is 0.
    std::int32_t kept = -1;
    EXPECT_EQ(hs::ReadResume(r.file, bitmap, &kept), r.read) << r.name;
    if (r.read) {
      EXPECT_EQ(kept, r.kept) << r.name;
    }
    EXPECT_EQ(Bytes(bitmap.Data(), bitmap.Data() + bitmap.Size()), r.bitmap) << r.name;
  }
}

}  // namespace
