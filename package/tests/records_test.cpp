// The two records byte for byte, their limits and the extra-information list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "package/records.h"
#include "package/tests/test_util.h"

using namespace tovra::pkg;
using namespace pkgtest;

namespace {

// A file the records are read from and written to.
struct RecordFile {
  // The destructor closes the descriptor before the members go, so the file is closed by the time
  // the directory object is destroyed.
  TempDir dir;
  int fd;
  RecordFile() { fd = ::open((dir / "r.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644); }
  ~RecordFile() { ::close(fd); }
  std::string Bytes() const { return ReadText(dir / "r.bin"); }
  // Replaces the whole content and leaves the position at the end. That matters for entries, whose
  // Read takes the record that ends at the current position; a trailer is looked for at the end of
  // the file.
  void Put(const std::string& bytes) {
    ::ftruncate(fd, 0);
    ::pwrite(fd, bytes.data(), bytes.size(), 0);
    ::lseek(fd, static_cast<off_t>(bytes.size()), SEEK_SET);
  }
};

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // Read as unsigned, because a byte from 0x80 up could otherwise be negative and index before the
  // digit table.
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& h) {
  std::string out;
  // Takes the digits in pairs; a single digit left at the end is dropped.
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

TEST(Records, EntryRecordBytes) {
  RecordFile f;
  EntryRecord e;
  e.name = "dir\\a.txt";
  e.comment = "hi";
  e.SetFlags(PKG_ENTRY_COMPRESSED | PKG_ENTRY_MAINFILE);
  e.SetSize(0x0102030405060708ull);
  e.SetStoredSize(7);
  e.SetTime(0x01D0000000000001ull);
  e.SetEntryId(0xA1B2C3D4);
  ExtraInfoList extra;
  extra.Add(0x8001, "xy", 2);
  extra.Add(9, "", 0);  // empty records are never written
  e.SetExtraList(extra.GetHead());
  // The name takes 9 characters and a zero, the comment 2 and a zero, the extra record 2 bytes of
  // id, 2 of length and 2 of data, and the fixed block 48: 67 in total. The empty record with id 9
  // adds nothing.
  ASSERT_EQ(e.Length(), 10u + 3u + 6u + 48u);
  ASSERT_EQ(e.Write(f.fd), 0);
  // Numbers are stored with the low byte first, so id 0x8001 appears as 0180 and the total length
  // of 67, or 0x43, as 4300. The texts and the extra record stand before the fixed block.
  const std::string want = Hex("dir\\a.txt") + "00" + Hex("hi") + "00" + "0180" + "0200" + Hex("xy") +
                           "000000000000" + "02020000" + "0807060504030201" + "0700000000000000" +
                           "010000000000d001" + "0000" + "d4c3b2a1" + "0001" + "4300" + "a80c9646";
  EXPECT_EQ(Hex(f.Bytes()), want);

  EntryRecord back;
  ASSERT_EQ(back.Read(f.fd), 0);
  EXPECT_STREQ(back.name, "dir\\a.txt");
  EXPECT_STREQ(back.comment, "hi");
  EXPECT_EQ(back.RawExtraLength(), 6u);
  EXPECT_EQ(back.Size(), 0x0102030405060708ull);
}

TEST(Records, TrailerRecordBytesAndTruncation) {
  RecordFile f;
  // Longer than the 61 bytes that remain after writing at offset 10, so the size check proves that
  // Write cut off the old bytes behind the trailer.
  f.Put(std::string(100, 'z'));
  ::lseek(f.fd, 10, SEEK_SET);
  TrailerRecord t;
  t.name = "P";
  t.comment = "";
  t.SetSplitSize(300000);
  t.SetPart(2);
  t.SetPackageId(0x11223344);
  ASSERT_EQ(t.Write(f.fd), 0);
  const std::string bytes = f.Bytes();
  ASSERT_EQ(bytes.size(), 10u + 3u + 48u) << "the file ends right after the trailer";
  const std::string block = Hex(bytes.substr(13));
  EXPECT_EQ(block.substr(0, 28), std::string(28, '0'));
  // 300000 is 0x493E0, stored in eight bytes with the low one first.
  EXPECT_EQ(block.substr(28, 16), "e093040000000000");
  EXPECT_EQ(block.substr(44, 8), "00000000");
  // Starts at byte 34 of the block with the part number. The eight bytes before it hold the time
  // and are left out of the comparison, since their value differs between runs. The length 0x33 is
  // 51: 3 bytes of texts and 48 of block.
  EXPECT_EQ(block.substr(68), "0200" "44332211" "0001" "3300" "48eda0ab");
  EXPECT_EQ(::lseek(f.fd, 0, SEEK_CUR), 10) << "the position is the trailer's first byte";

  TrailerRecord back;
  ASSERT_EQ(back.Read(f.fd), 0);
  EXPECT_STREQ(back.name, "P");
  EXPECT_EQ(back.SplitSize(), 300000u);
  // No time was set on t, yet the record read back has one.
  EXPECT_NE(back.Time(), 0u);
}

TEST(Records, ReadResultsByWhatTheFileHolds) {
  RecordFile f;
  TrailerRecord t;
  EXPECT_EQ(t.Read(f.fd), PKG_E_NO_PACKAGE_INFO) << "an empty file is a new package";
  EntryRecord e;
  e.name = "x";
  ASSERT_EQ(e.Write(f.fd), 0);
  EXPECT_EQ(t.Read(f.fd), PKG_E_NO_PACKAGE_INFO) << "entries without a trailer";
  EXPECT_EQ(t.Read(-1), PKG_E_NO_OPEN_PACKAGE);
  // Long enough to hold a block but without a valid one, so it is corrupt and not taken for a new
  // package. "short" below fails already on its length.
  f.Put(std::string(100, 'q'));
  EXPECT_EQ(t.Read(f.fd), PKG_E_CORRUPT);
  f.Put("short");
  EXPECT_EQ(t.Read(f.fd), PKG_E_CORRUPT);

  f.Put(std::string(100, 'q'));
  ::lseek(f.fd, 0, SEEK_SET);
  // Position 0 means that nothing lies before it, the normal end of a walk. At 47 there are bytes,
  // but one too few for a block, so that is corrupt.
  EXPECT_EQ(e.Read(f.fd), PKG_E_NO_MORE_ENTRIES);
  ::lseek(f.fd, 47, SEEK_SET);
  EXPECT_EQ(e.Read(f.fd), PKG_E_CORRUPT);
}

TEST(Records, VersionOldTimeAndLengthChecks) {
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
    int want;
  };
  RecordFile f;
  EntryRecord e;
  e.name = "n";
  e.comment = "c";
  e.SetTime(1);  // the old form: a Unix time in the low dword
  ASSERT_EQ(e.Write(f.fd), 0);
  const std::string good = f.Bytes();  // 4 bytes of texts, then the block
  // The good record is 52 bytes, 0x34. Length 0x2f is 47, one less than the block alone, and 0x35
  // is 53, one more than the file holds. Version bytes are minor then major, so a higher minor is
  // still read while major 2 is refused.
  const Case cases[] = {
      {"version 1.255 is read", 4 + 40, Unhex("ff01"), 0},
      {"version 2.0 is refused", 4 + 40, Unhex("0002"), PKG_E_VERSION},
      {"length below the block", 4 + 42, Unhex("2f00"), PKG_E_CORRUPT},
      {"length past the file start", 4 + 42, Unhex("3500"), PKG_E_CORRUPT},
      {"name without its end", 1, "xyz", PKG_E_CORRUPT},
      {"comment without its end", 3, std::string(1, 'x'), PKG_E_CORRUPT},
      {"wrong magic", 4 + 44, Unhex("00"), PKG_E_CORRUPT},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    f.Put(bytes);
    EntryRecord r;
    EXPECT_EQ(r.Read(f.fd), c.want) << c.what;
  }
  f.Put(good);
  EntryRecord r;
  ASSERT_EQ(r.Read(f.fd), 0);
  // The old value 1 is converted on reading to 100-nanosecond steps since 1601: (11644473600 + 1)
  // seconds times 10000000.
  EXPECT_EQ(r.Time(), 116444736010000000ull) << "1970-01-01 00:00:01 UTC";
}

TEST(Records, LongestRecordAndOneByteMore) {
  RecordFile f;
  // The length field has 16 bits, so 65535 is the limit for the whole record: 48 bytes of block, 2
  // ending zeros and 65485 characters of name. One more would make 65536, which Write refuses.
  const std::string name(65535 - 48 - 2, 'n');
  EntryRecord e;
  e.name = name.c_str();
  e.comment = "";
  EXPECT_EQ(e.Write(f.fd), 0);
  EntryRecord back;
  ASSERT_EQ(back.Read(f.fd), 0);
  EXPECT_EQ(back.RecordLength(), 65535u);
  EXPECT_EQ(std::string(back.name), name);
  const std::string longer = name + "n";
  e.name = longer.c_str();
  EXPECT_EQ(e.Write(f.fd), PKG_E_INVALID_PARAMETER);
}

TEST(Records, ContinuedPiecesCarryNoCommentAndCountUp) {
  RecordFile f;
  EntryRecord e;
  e.name = "big";
  e.comment = "kept for the last piece";
  // With this flag Write leaves out the comment together with its zero, hence 4 + 48 bytes for
  // "big". It also gives the entry an id where none was set, and raises the piece number for the
  // next write.
  e.SetFlags(PKG_ENTRY_CONTINUED);
  ASSERT_EQ(e.Write(f.fd), 0);
  const uint32_t id = e.EntryId();
  EXPECT_NE(id, 0u);
  EXPECT_EQ(e.Piece(), 1);
  EXPECT_EQ(f.Bytes().size(), 4u + 48u);
  EntryRecord back;
  ASSERT_EQ(back.Read(f.fd), 0);
  EXPECT_STREQ(back.comment, "");
  // Without the flag this is the last piece: it is written as number 1 with the same id and the
  // comment. Afterwards the writer's own number is back at 0, while the record on disk keeps its
  // 1.
  e.SetFlags(0);
  ASSERT_EQ(e.Write(f.fd), 0);
  EXPECT_EQ(e.Piece(), 0);
  ASSERT_EQ(back.Read(f.fd), 0);
  EXPECT_EQ(back.Piece(), 1);
  EXPECT_EQ(back.EntryId(), id);
  EXPECT_STREQ(back.comment, "kept for the last piece");
}

TEST(Records, TrailerWithMorePartsAndBareTrailer) {
  RecordFile f;
  TrailerRecord t;
  t.name = "not written";
  t.comment = "nor this";
  t.SetFlags(PKG_TRAILER_MORE_PARTS);
  ExtraInfoList extra;
  extra.Add(3, "abc", 3);
  t.SetExtraList(extra.GetHead());
  ASSERT_EQ(t.Write(f.fd), 0);
  // The 7 bytes are the extra record alone: 2 of id, 2 of length, 3 of data. With more parts to
  // follow, neither the texts nor their zeros are written.
  EXPECT_EQ(f.Bytes().size(), 7u + 48u);
  EXPECT_TRUE(t.MoreParts()) << "the flags stay for the next part";
  TrailerRecord back;
  ASSERT_EQ(back.Read(f.fd), 0);
  EXPECT_STREQ(back.name, "");
  EXPECT_EQ(back.RawExtraLength(), 7u);

  TrailerRecord bare;
  bare.name = "";
  bare.comment = "";
  bare.SetFlags(PKG_TRAILER_MORE_PARTS);
  ::lseek(f.fd, 0, SEEK_SET);
  // Written from position 0 over the previous trailer. The same back object reads it, so fields
  // still set from the first read would show up in the checks below.
  ASSERT_EQ(bare.Write(f.fd), 0);
  ASSERT_EQ(back.Read(f.fd), 0);
  EXPECT_EQ(back.RecordLength(), 48u);
  EXPECT_EQ(back.RawExtraLength(), 0u) << "no extra information left from the earlier read";
}

TEST(Records, ExtraInfoList) {
  ExtraInfoList list;
  ASSERT_EQ(list.Add(5, "one", 3), 1);
  ASSERT_EQ(list.Add(6, "x", 1), 1);
  // Adding an id that is already present replaces its data and moves it to the front, so the list
  // is 5, then 6, then the end.
  ASSERT_EQ(list.Add(5, "second", 6), 1);
  uint32_t len = 0;
  const uint8_t* data = list.Find(5, &len);
  ASSERT_EQ(len, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), len), "second");
  EXPECT_EQ(list.GetHead()->id, 5u) << "the newest first";
  EXPECT_EQ(list.GetHead()->next->next, nullptr) << "one node per id";
  list.Remove(5);
  EXPECT_EQ(list.Find(5, &len), nullptr);
  // A failed Find also sets the length to 0, so the 6 from the earlier hit does not remain.
  EXPECT_EQ(len, 0u);

  // Three records with low bytes first: id 1 with the two bytes "ab", id 2 with no data, and id 3
  // with the one byte "z".
  const std::string records = Unhex("0100" "0200" "6162" "0200" "0000" "0300" "0100" "7a");
  EXPECT_EQ(list.Parse(reinterpret_cast<const uint8_t*>(records.data()), static_cast<uint32_t>(records.size())), 1);
  EXPECT_EQ(list.GetHead()->id, 3u) << "records come back newest first";
  ASSERT_NE(list.Find(1, &len), nullptr);
  EXPECT_EQ(len, 2u);
  // A record that says it runs past the bytes ends the walk.
  const std::string bad = Unhex("0100" "0100" "61" "0400" "ff00" "00");
  // The second record claims 255 bytes where one is left. Parse reports 0, yet the record before
  // it can still be found, so a result of 0 does not mean an empty list.
  EXPECT_EQ(list.Parse(reinterpret_cast<const uint8_t*>(bad.data()), static_cast<uint32_t>(bad.size())), 0);
  EXPECT_NE(list.Find(1, &len), nullptr);
  EXPECT_EQ(list.Find(4, &len), nullptr);
}
