/*
 * Checks how StatisticsManager lays out a named shared memory and hands out blocks from it: a
 * 16-byte header, a table of 16-byte slots, then the data area. Many tests take blocks through the
 * manager and then look at the same bytes through a second, read-only mapping, so the table is
 * judged as another program would see it. Initialize has to come before any block is taken and
 * before the view is opened, since until then there is no memory under the name. The last two
 * tests run a separate reader program against it.
 */
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

#include "component/statistics.h"
#include "platform/home.h"
#include "platform/shared_memory.h"
#include "platform/tests/shm_names.h"
#include "test_support/run_program.h"
#include "service/statistics_manager.h"
#include "service/tests/service_home.h"
#include "test_support/station_home.h"

namespace tovra {
// Found by argument-dependent lookup from the assertions.
bool operator==(const StatTableEntry& a, const StatTableEntry& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Lets a failed comparison print the slot's four numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const StatTableEntry& e) {
  return out << "{" << e.id << ", " << e.tag << ", " << e.offset << ", " << e.length << "}";
}
}  // namespace tovra

namespace {

using namespace tovra;

constexpr std::uint32_t kTag = 0x54455354;  // 'TEST'

class StatisticsTest : public tovra::test::ServiceHome {
 protected:
  StatisticsTest() : name_(test::UniqueShmName("TovraStatTest")) {}

  // Has to run before Initialize, which is when the sizes take effect: the fixture's manager is
  // already built when a test calls this, and its layout still follows the new values.
  void Configure(DWORD size, DWORD slots) {
    RegKey key = ServiceKey();
    key.SetDword("StatBufferSize", size);
    key.SetDword("StatTableSize", slots);
  }
  void* Alloc(int length, std::uint32_t tag = kTag) {
    void* block = nullptr;
    // A fatal assertion cannot be used in a function that returns a value, so a failure is only
    // recorded and the caller gets null back.
    EXPECT_EQ(manager_.AllocStatBlock(tag, length, &block), 0) << length;
    return block;
  }
  // Offset of a block from the start of the memory, as the table gives it.
  std::uint32_t OffsetOf(void* block) {
    // Measured from the manager's own base, because the view maps the same block at a different
    // address.
    return static_cast<std::uint32_t>(static_cast<std::uint8_t*>(block) - manager_.Memory());
  }
  // Another mapping of the memory, for reading as a monitoring program does.
  SharedMemory* view() {
    // Opened on first use and then kept, so the first call must follow Initialize. A failed open
    // is not kept; the next call tries again.
    if (!view_) view_ = SharedMemory::OpenReadOnly(name_);
    return view_.get();
  }
  StatTableEntry Slot(int index) {
    StatTableEntry entry;
    // The header takes the first 16 bytes, so slot 1 starts at 16 * 2 = 32. Each call copies
    // afresh and shows the slot as it is at that moment.
    std::memcpy(&entry, view()->data() + 16 * (index + 1), sizeof entry);
    return entry;
  }

  // Declared before manager_, which is constructed from it.
  const std::string name_;
  StatisticsManager manager_{name_};
  std::unique_ptr<SharedMemory> view_;
};

TEST_F(StatisticsTest, TheDefaultLayoutByteForByte) {
  ASSERT_EQ(manager_.Initialize(), 0);
  ASSERT_TRUE(view());
  ASSERT_EQ(view()->size(), 0x10000u);
  // Four little-endian 32-bit numbers: format 1, 256 slots, 0x10000 bytes and a reserved 0.
  const std::array<std::uint8_t, 16> header = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), view()->data()));
  EXPECT_TRUE(std::all_of(view()->data() + 16, view()->data() + 4112, [](std::uint8_t b) { return b == 0; }));

  // Other users may read the figures; only the service writes them.
  EXPECT_EQ(test::ShmMode(name_), 0644);

  // The data area starts at 4112 and holds 61424 bytes.
  void* all = Alloc(61424);
  // The table ends at 16 + 256 * 16 = 4112, and 65536 - 4112 = 61424. One block can take all of
  // that only if no bytes go to bookkeeping inside the data area; after it even one byte is
  // refused, though 255 slots are free.
  EXPECT_EQ(OffsetOf(all), 4112u);
  void* more = nullptr;
  EXPECT_EQ(manager_.AllocStatBlock(kTag, 1, &more), -1);
}

TEST_F(StatisticsTest, SizesThatLeaveNoRoomForTheTableFail) {
  // The wrapping row needs 0x10000000 * 16 = 2^32 bytes for its slots, which is 0 in 32 bits, so a
  // 32-bit sum would let the table seem to fit.
  struct Case {
    const char* name;
    DWORD size;
    DWORD slots;
    int result;
    bool active;
  } cases[] = {
      {"exactly the table", 16 * 257, 256, 0, true},
      {"one byte short of the table", 16 * 257 - 1, 256, -1, false},
      {"a table size that wraps in 32 bits", 0x10000, 0x10000000, -1, false},
      {"the largest table size", 0x10000, 0xFFFFFFFF, -1, false},
      {"size 0 switches statistics off", 0, 256, 0, false},
      {"table size 0 switches statistics off", 0x10000, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(c.size, c.slots);
    StatisticsManager manager(name_);
    EXPECT_EQ(manager.Initialize(), c.result);
    // The first row creates a memory under this same name, so the rows that expect none also need
    // it gone once that row's manager is destroyed.
    EXPECT_EQ(static_cast<bool>(SharedMemory::OpenReadOnly(name_)), c.active);
    void* block = &block;
    // Fails even in the active first row, whose table fills the memory and leaves no data bytes.
    EXPECT_EQ(manager.AllocStatBlock(kTag, 16, &block), -1);
  }
}

TEST_F(StatisticsTest, SuccessiveBlocksFollowEachOtherInTheTable) {
  ASSERT_EQ(manager_.Initialize(), 0);
  void* a = Alloc(16, 0x51534553);
  void* b = Alloc(24, 123);
  void* c = Alloc(16, kTag);
  // Ids count from 1, since id 0 marks a free slot. Each offset is the one before plus its length:
  // 4112 + 16 = 4128, and 4128 + 24 = 4152.
  EXPECT_EQ(Slot(0), (StatTableEntry{1, 0x51534553, 4112, 16}));
  EXPECT_EQ(Slot(1), (StatTableEntry{2, 123, 4128, 24}));
  EXPECT_EQ(Slot(2), (StatTableEntry{3, kTag, 4152, 16}));
  EXPECT_EQ(Slot(3), (StatTableEntry{0, 0, 0, 0}));
  EXPECT_EQ(OffsetOf(a), 4112u);
  EXPECT_EQ(OffsetOf(b), 4128u);
  EXPECT_EQ(OffsetOf(c), 4152u);

  // Freeing the middle one clears its slot; 24 bytes again take its place and
  // slot, under a new id, zeroed.
  std::memset(b, 0xAB, 24);
  EXPECT_EQ(manager_.FreeStatBlock(b), 0);
  EXPECT_EQ(Slot(1), (StatTableEntry{0, 0, 0, 0}));
  void* again = Alloc(24, 77);
  EXPECT_EQ(again, b);
  EXPECT_EQ(Slot(1), (StatTableEntry{4, 77, 4128, 24}));
  // The 0xAB bytes written before the free would show here if neither freeing nor allocating had
  // cleared them.
  EXPECT_TRUE(std::all_of(view()->data() + 4128, view()->data() + 4152, [](std::uint8_t v) { return v == 0; }));
}

TEST_F(StatisticsTest, FreedNeighboursMergeInEveryOrder) {
  // Has to start sorted: next_permutation ends the loop after the last arrangement, so only from
  // here are all six orders tried.
  std::array<int, 3> order = {0, 1, 2};
  do {
    SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
    for (bool fence : {true, false}) {
      StatisticsManager manager(name_);
      ASSERT_EQ(manager.Initialize(), 0);
      std::array<void*, 3> blocks;
      const int lengths[3] = {16, 24, 32};
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(manager.AllocStatBlock(kTag, lengths[i], &blocks[i]), 0);
      }
      void* after = nullptr;
      // With a block after the three, they can only merge among themselves.
      if (fence) {
        ASSERT_EQ(manager.AllocStatBlock(kTag, 8, &after), 0);
      }
      for (int i : order) {
        ASSERT_EQ(manager.FreeStatBlock(blocks[i]), 0);
      }

      void* merged = nullptr;
      // The three lengths add up to 16 + 24 + 32 = 72. Without the fence they must also join the
      // free tail, giving back the full 61424 bytes.
      ASSERT_EQ(manager.AllocStatBlock(kTag, fence ? 72 : 61424, &merged), 0);
      // With the fence an unmerged range would not fail the request, because the tail beyond it
      // has room for 72 bytes; only the address proves the merge.
      EXPECT_EQ(merged, blocks[0]);
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(StatisticsTest, AFreedRangeComesFirstForTheNextBlock) {
  ASSERT_EQ(manager_.Initialize(), 0);
  void* a = Alloc(16);
  Alloc(16);
  void* c = Alloc(16);
  Alloc(16);
  ASSERT_EQ(manager_.FreeStatBlock(a), 0);
  ASSERT_EQ(manager_.FreeStatBlock(c), 0);
  // The range freed last is handed out first, although a lies lower. Once both holes are filled,
  // the next block lands behind the four earlier ones, 4 * 16 = 64 bytes in.
  EXPECT_EQ(Alloc(16), c);
  EXPECT_EQ(Alloc(16), a);
  EXPECT_EQ(OffsetOf(Alloc(16)), 4112u + 64);
}

TEST_F(StatisticsTest, BadRequestsChangeNothing) {
  void* block = nullptr;
  EXPECT_EQ(manager_.AllocStatBlock(kTag, 16, &block), -1) << "before Initialize";
  EXPECT_EQ(manager_.FreeStatBlock(&block), -1);

  Configure(0x10000, 2);
  ASSERT_EQ(manager_.Initialize(), 0);
  // With two slots the data area starts at 16 * 3 = 48, so the last length is one byte more than
  // the whole area holds.
  for (int length : {0, -1, INT_MIN, 0x10000 - 48 + 1}) {
    block = &block;
    EXPECT_EQ(manager_.AllocStatBlock(kTag, length, &block), -1) << length;
    // The pointer starts out holding its own address, so any write to it by a refused request
    // would show.
    EXPECT_EQ(block, &block);
  }
  EXPECT_EQ(manager_.AllocStatBlock(kTag, 16, nullptr), -1);
  EXPECT_EQ(Slot(0), (StatTableEntry{0, 0, 0, 0}));

  void* a = Alloc(16);
  EXPECT_EQ(OffsetOf(a), 48u);
  void* b = Alloc(16);
  EXPECT_EQ(manager_.AllocStatBlock(kTag, 16, &block), -1) << "no free slot, though room";

  for (void* wrong : {static_cast<void*>(static_cast<std::uint8_t*>(a) + 1), static_cast<void*>(nullptr),
                      static_cast<void*>(&block)})
    EXPECT_EQ(manager_.FreeStatBlock(wrong), -1);
  EXPECT_EQ(manager_.FreeStatBlock(b), 0);
  EXPECT_EQ(manager_.FreeStatBlock(b), -1) << "freed twice";

  manager_.Close();
  EXPECT_EQ(manager_.FreeStatBlock(a), -1);
  EXPECT_EQ(manager_.AllocStatBlock(kTag, 16, &block), -1);
  // The mapping opened earlier by Slot may live on, so a new open is what shows that the name is
  // gone.
  EXPECT_FALSE(SharedMemory::OpenReadOnly(name_));
}

TEST_F(StatisticsTest, WritesIntoTheSharedTableDoNotMisleadTheManager) {
  ASSERT_EQ(manager_.Initialize(), 0);
  void* a = Alloc(16);
  void* b = Alloc(16);
  // Another writer claims that a's slot spans b and more.
  auto* table = reinterpret_cast<StatTableEntry*>(const_cast<std::uint8_t*>(manager_.Memory()) + 16);
  table[0].length = 0xFFFF;
  table[1].offset = 0;
  // The length has to come from the manager's own records: going by the table's 0xFFFF would give
  // back b's bytes as well.
  ASSERT_EQ(manager_.FreeStatBlock(a), 0);
  EXPECT_EQ(Slot(0), (StatTableEntry{0, 0, 0, 0}));

  // Only a's own 16 bytes came back; b is still held and can still be freed.
  void* wide = nullptr;
  // 17 bytes do not fit the 16-byte hole at a, so the block must go behind b, at 4112 + 32. Had b
  // been given back too, it would have landed at a.
  ASSERT_EQ(manager_.AllocStatBlock(kTag, 17, &wide), 0);
  EXPECT_EQ(OffsetOf(wide), 4112u + 32);
  EXPECT_EQ(Alloc(16), a);
  EXPECT_EQ(manager_.FreeStatBlock(b), 0);
}

TEST_F(StatisticsTest, AnotherProcessReadsTheHeaderAndABlock) {
  ASSERT_EQ(manager_.Initialize(), 0);
  // Takes the first slot under another tag, so the reader has to search past it; the counters then
  // start at 4112 + 24 = 4136.
  Alloc(24, 123);
  auto* counters = static_cast<std::uint32_t*>(Alloc(16, kScriptEngineStatTag));
  ASSERT_NE(counters, nullptr);
  counters[0] = 5;
  counters[1] = 2;
  counters[2] = 1;
  // Four different bytes make the byte order visible: the reader dumps them as 04030201.
  counters[3] = 0x01020304;

  const auto run = tovra::test::RunBuilt("tovra-stat-reader", {name_, std::to_string(kScriptEngineStatTag)});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out,
            "header 1 256 65536 0\n"
            "block 2 4136 16 05000000020000000100000004030201\n");
}

// Two station homes on one machine each keep their own figures: the second
// home's manager makes a memory of its own and the first's stays as it was.
TEST(StatisticsHomes, EachHomeHasAMemoryOfItsOwn) {
  test::StationHome homes;
  const std::string first_name = HomeObjectName(kStatisticsMemoryName);
  StatisticsManager first;
  ASSERT_EQ(first.Initialize(), 0);
  void* block = nullptr;
  ASSERT_EQ(first.AllocStatBlock(kTag, 16, &block), 0);
  static_cast<std::uint32_t*>(block)[0] = 7;

  // The switch comes after the first manager is up and before the second is built, so each works
  // under the home then in use. Both stay open while the reader runs.
  homes.Use("second");
  const std::string second_name = HomeObjectName(kStatisticsMemoryName);
  EXPECT_NE(second_name, first_name);
  StatisticsManager second;
  ASSERT_EQ(second.Initialize(), 0);
  void* other = nullptr;
  ASSERT_EQ(second.AllocStatBlock(kScriptEngineStatTag, 16, &other), 0);
  static_cast<std::uint32_t*>(other)[0] = 9;

  for (const auto& [name, tag, value] : {std::tuple{first_name, kTag, 7u}, {second_name, kScriptEngineStatTag, 9u}}) {
    SCOPED_TRACE(name);
    const auto run = test::RunBuilt("tovra-stat-reader", {name, std::to_string(tag)});
    ASSERT_EQ(run.exit, 0) << run.err;
    char counter[9];
    // The reader dumps the low byte first, so 7 becomes "07000000"; eight digits and the
    // terminator fill the array.
    std::snprintf(counter, sizeof counter, "%02x000000", value);
    EXPECT_NE(run.out.find(std::string(" 16 ") + counter), std::string::npos) << run.out;
  }
}

}  // namespace
