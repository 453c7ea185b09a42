/*
 * Checks the bitmap that holds one bit for each packet: where a bit lives, what lies past the
 * count, and what a bitmap without storage answers. Bit i is 0x80 >> (i % 8) of byte i / 8, so the
 * last byte may have spare low bits, which must stay clear for the counts to be right.
 */
#include "receiver/core/packet_bitmap.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

TEST(PacketBitmap, BitsLiveHighestFirstInTheirByte) {
  const struct {
    std::int32_t bits;
    std::size_t bytes;
  } sizes[] = {{1, 1}, {8, 1}, {9, 2}, {32, 4}, {33, 5}, {1000, 125}};
  for (const auto& c : sizes) {
    PacketBitmap b;
    ASSERT_TRUE(b.Resize(c.bits)) << c.bits;
    EXPECT_EQ(b.Size(), c.bytes) << c.bits;
    EXPECT_EQ(b.CountSet(), 0) << c.bits;
    EXPECT_EQ(b.FirstMissing(), 0) << c.bits;
  }
  PacketBitmap one;
  one.Resize(1);
  one.Set(0);
  EXPECT_EQ(one.Data()[0], 0x80);
  EXPECT_EQ(one.FirstMissing(), -1);
  PacketBitmap nine;
  nine.Resize(9);
  for (int i = 0; i < 8; ++i) nine.Set(i);
  EXPECT_EQ(nine.Data()[0], 0xFF);
  EXPECT_EQ(nine.FirstMissing(), 8);
  EXPECT_EQ(nine.CountSet(), 8);
  nine.Set(8);
  EXPECT_EQ(nine.Data()[1], 0x80);
  EXPECT_EQ(nine.FirstMissing(), -1);
  // Bit 9 has room in the second byte, so the count of 9 has to keep it out, not the storage.
  nine.Set(9);   // past the count: ignored
  nine.Set(~0ull);
  EXPECT_EQ(nine.Data()[1], 0x80);
  EXPECT_EQ(nine.CountSet(), 9);
  EXPECT_EQ(nine.IsSet(9), 0);
  EXPECT_NE(nine.IsSet(8), 0);
}

TEST(PacketBitmap, WithoutStorageNothingIsSetOrMissing) {
  for (std::int32_t bits : {0, -5}) {
    PacketBitmap b;
    EXPECT_FALSE(b.Resize(bits));
    EXPECT_EQ(b.Size(), 0u);
    b.Set(0);
    EXPECT_EQ(b.IsSet(0), 0);
    EXPECT_EQ(b.CountSet(), 0);
    // The same answer as for a full bitmap, so what Resize returned is what tells the two apart.
    EXPECT_EQ(b.FirstMissing(), -1);
  }
}

TEST(PacketBitmap, ResizeClearsAndAssignDropsBitsPastTheCount) {
  PacketBitmap b;
  b.Resize(40);
  b.Set(39);
  // Below the new count of 12 as well, so it would show if Resize kept old bits.
  b.Set(3);
  ASSERT_TRUE(b.Resize(12));
  EXPECT_EQ(b.CountSet(), 0);
  const std::uint8_t stored[] = {0xFF, 0xFF};
  b.Assign(stored);
  // Of 12 bits four fall in the second byte, so 0xFF is cut to 0xF0.
  EXPECT_EQ(b.Data()[1], 0xF0);
  EXPECT_EQ(b.CountSet(), 12);
  EXPECT_EQ(b.FirstMissing(), -1);
}

}  // namespace

namespace {

// A range cleared answers how many of its bits were set, and leaves the bits
// around it and past the count as they were.
TEST(PacketBitmap, ClearRangeClearsOnlyItsBitsAndCountsTheSetOnes) {
  PacketBitmap b;
  ASSERT_TRUE(b.Resize(20));
  b.Assign(std::array<std::uint8_t, 3>{0xFF, 0xAF, 0xF0}.data());  // 9 and 11 clear
  const struct {
    std::uint64_t first, end;
    std::int64_t cleared;
  } cases[] = {{6, 12, 4}, {6, 12, 0}, {18, ~0ull, 2}, {25, 30, 0}};
  // The cases work on one bitmap in turn: the first clears 6, 7, 8 and 10, the second finds
  // nothing left, and the third stops at the count and clears 18 and 19.
  for (const auto& c : cases) EXPECT_EQ(b.ClearRange(c.first, c.end), c.cleared) << c.first;
  EXPECT_EQ(b.Data()[0], 0xFC);
  EXPECT_EQ(b.Data()[1], 0x0F);
  EXPECT_EQ(b.Data()[2], 0xC0);
}

}  // namespace
