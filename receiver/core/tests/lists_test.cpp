/*
 * Checks the two list formats a record carries. A tagged list is a count, a table of id and length
 * pairs, then the data in table order; RawList lays one out by hand, so that the reader and the
 * writer are each checked against bytes the other did not make. A code list has no count: the tag
 * tells how long its value is, and the reader goes on until the bytes end or an item is cut.
 */
#include "receiver/core/code_list.h"
#include "receiver/core/tagged_list.h"

#include "receiver/core/tests/tree_helpers.h"

using namespace tovra;
using namespace receivertest;

namespace {

// A list from its raw parts: count, entry table, data.
Bytes RawList(std::uint32_t count, const std::vector<std::pair<std::uint16_t, std::uint16_t>>& table,
              const Bytes& data) {
  Bytes out{static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
  for (auto [id, length] : table) {
    out.insert(out.end(), {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                           static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)});
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(TaggedList, ReadsOnlyListsThatFillTheirLengthExactly) {
  // A list must be 4 + 4 x count + the sum of its lengths long: 4 + 4 + 4 = 12 for "abcd". For the
  // count 0xFFFFFFFF that sum without the data comes to 0 in 32 bits, so it must not be trusted
  // there.
  const struct {
    const char* what;
    Bytes list;
    bool ok;
  } cases[] = {
      {"one entry", RawList(1, {{1, 4}}, B("abcd")), true},
      {"a byte too many", RawList(1, {{1, 4}}, B("abcde")), false},
      {"a byte short", RawList(1, {{1, 4}}, B("abc")), false},
      {"two entries", RawList(2, {{7, 1}, {8, 2}}, B("xyz")), true},
      {"empty list", RawList(0, {}, {}), true},
      {"count without its table", RawList(3, {{1, 0}}, {}), false},
      {"count past any length", RawList(0xFFFFFFFF, {{1, 1}}, B("a")), false},
      {"shorter than a count", Bytes{1, 0}, false},
      {"zero-length entries", RawList(2, {{1, 0}, {2, 0}}, {}), true},
  };
  for (const auto& c : cases) {
    // Starts with a stale entry, so that a refused read is seen to empty the vector.
    std::vector<TaggedEntry> entries{{9, {}}};
    EXPECT_EQ(ReadTaggedList(c.list.data(), c.list.size(), entries), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_TRUE(entries.empty()) << c.what;
    }
  }
  const Bytes two = RawList(2, {{7, 1}, {8, 2}}, B("xyz"));
  std::vector<TaggedEntry> entries;
  ASSERT_TRUE(ReadTaggedList(two.data(), two.size(), entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, 7);
  EXPECT_EQ(Bytes(entries[0].data.begin(), entries[0].data.end()), B("x"));
  EXPECT_EQ(entries[1].id, 8);
  EXPECT_EQ(Bytes(entries[1].data.begin(), entries[1].data.end()), B("yz"));
}

TEST(TaggedList, WriterMakesWhatTheReaderReads) {
  TaggedListWriter writer;
  // One byte more than a 16-bit length can state: Add refuses it, and the list below has no trace
  // of it.
  const Bytes big(0x10000, 1);
  EXPECT_FALSE(writer.Add(3, big));
  EXPECT_TRUE(writer.Add(1000, B("user")));
  EXPECT_TRUE(writer.Add(2, {}));
  EXPECT_TRUE(writer.Add(5, B("\x01\x02")));
  const Bytes list = writer.Bytes();
  // Entries keep the order they were added in, not the order of their ids.
  EXPECT_EQ(list, RawList(3, {{1000, 4}, {2, 0}, {5, 2}}, B("user\x01\x02")));
}

TEST(CodeList, ItemSizesFollowTheTag) {
  const Bytes list = {0x10,                        // no value
                      CL_SystemCode, 0x07,         // 1 byte
                      CL_Filter, 1, 2, 0, 0,       // 4 bytes
                      0xC5, 3, 'a', 'b', 'c',      // a length byte and 3 bytes
                      CL_UserCode, 0x10, 0, 0};    // 4 bytes, one missing
  CodeListReader reader(list.data(), list.size());
  CodeItem item;
  // size leaves out the length byte of 0xC5, and Number reads low byte first: 1, 2, 0, 0 is 0x201.
  // For the three text bytes it answers 0.
  const struct {
    std::uint8_t tag;
    std::size_t size;
    std::uint32_t number;
  } expected[] = {{0x10, 0, 0}, {CL_SystemCode, 1, 7}, {CL_Filter, 4, 0x201}, {0xC5, 3, 0}};
  for (const auto& e : expected) {
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.tag, e.tag);
    EXPECT_EQ(item.value.size(), e.size);
    EXPECT_EQ(item.Number(), e.number);
  }
  // Next answers false both at a cut item and at a proper end; Truncated tells them apart.
  EXPECT_FALSE(reader.Next(item));
  EXPECT_TRUE(reader.Truncated());

  const Bytes length_only = {0xC0};
  CodeListReader cut(length_only.data(), length_only.size());
  EXPECT_FALSE(cut.Next(item));
  EXPECT_TRUE(cut.Truncated());
  // A null list counts as empty, whatever length is stated, and not as cut.
  CodeListReader none(nullptr, 10);
  EXPECT_FALSE(none.Next(item));
  EXPECT_FALSE(none.Truncated());
}

}  // namespace
