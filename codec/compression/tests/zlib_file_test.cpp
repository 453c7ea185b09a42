// Files compressed for sending and turned back in place; whatever is not one
// whole zlib stream stays as it was, with nothing left beside it.
#include "codec/compression/compression.h"

#include "test_support/small_disk.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tovra::kCodecBadInput;
using tovra::kCodecIoError;
using tovra::kCodecNoRoom;
using tovra::kCodecOk;
using tovra::test::ContentsOf;
using tovra::test::MemoryFileOf;
using tovra::test::ReadText;
using tovra::test::TempDir;
using tovra::test::WriteText;

std::string Mixed(std::size_t n) {
  std::mt19937 gen(3);
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 7 == 0 ? gen() : 'a' + i % 13);
  return s;
}

std::string Compressed(const TempDir& d, const std::string& data) {
  WriteText(d / "plain", data);
  EXPECT_EQ(ZlibCompressFile((d / "plain").c_str(), (d / "z").c_str()), kCodecOk);
  return ReadText(d / "z");
}

std::size_t EntriesIn(const TempDir& d) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(d.path())) ++n;
  return n;
}

TEST(ZlibFile, ACompressedFileComesBackInPlace) {
  for (std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{3u << 20}}) {
    TempDir d;
    const std::string data = Mixed(size);
    WriteText(d / "f", Compressed(d, data));
    std::uint64_t out = 0;
    EXPECT_EQ(ZlibAutoDeCompressFile((d / "f").c_str(), &out), kCodecOk) << size;
    EXPECT_EQ(out, size);
    EXPECT_TRUE(ReadText(d / "f") == data) << size;
    EXPECT_EQ(EntriesIn(d), 3u) << "a temporary file was left beside it";
  }
}

// The descriptors' entry reads and writes from the files' start, over
// several chunks, whatever the offsets; its input is only read.
TEST(ZlibFile, TheDescriptorEntryInflatesIntoAnotherFile) {
  TempDir d;
  const std::string data = Mixed(3u << 20);
  const std::string z = Compressed(d, data);
  const struct {
    const char* name;
    std::string file;
    int result;
    std::string output;
  } rows[] = {
      {"a stream over several chunks", z, kCodecOk, data},
      {"an empty stream", Compressed(d, ""), kCodecOk, ""},
      {"bytes after the stream", z + "x", kCodecBadInput, ""},
      {"cut short", z.substr(0, z.size() / 2), kCodecBadInput, ""},
  };
  for (const auto& row : rows) {
    const int in = MemoryFileOf(row.file);
    const int out = MemoryFileOf("");
    std::uint64_t told = 0;
    EXPECT_EQ(ZlibAutoDeCompressFd(in, out, &told), row.result) << row.name;
    EXPECT_TRUE(ContentsOf(in) == row.file) << row.name << ": the input was changed";
    if (row.result == kCodecOk) {
      EXPECT_EQ(told, row.output.size()) << row.name;
      EXPECT_TRUE(ContentsOf(out) == row.output) << row.name;
    }
    close(in);
    close(out);
  }
}

TEST(ZlibFile, WhatIsNotOneWholeStreamIsLeftAlone) {
  TempDir d;
  const std::string z = Compressed(d, Mixed(600000));
  std::string corrupt = z;
  corrupt[z.size() / 2] = static_cast<char>(corrupt[z.size() / 2] ^ 0x55);
  const struct {
    const char* name;
    std::string file;
  } rows[] = {
      {"plain text", "hello, station"},
      {"empty", ""},
      {"header alone", z.substr(0, 2)},
      {"cut short", z.substr(0, z.size() / 2)},
      {"bytes after the stream", z + "x"},
      {"a bit changed in the middle", corrupt},
      {"a header with a window zlib does not know", "\x88\x1c" + z.substr(2)},
  };
  for (const auto& row : rows) {
    WriteText(d / "f", row.file);
    const std::size_t before = EntriesIn(d);
    EXPECT_EQ(ZlibAutoDeCompressFile((d / "f").c_str(), nullptr), kCodecBadInput) << row.name;
    EXPECT_TRUE(ReadText(d / "f") == row.file) << row.name << ": the file was changed";
    EXPECT_EQ(EntriesIn(d), before) << row.name << ": a temporary file was left";
  }
}

// A file that cannot be read answers as a failed read does in the repair,
// not as a stream that does not inflate.
TEST(ZlibFile, WhatCannotBeOpenedIsAReadThatFails) {
  TempDir d;
  EXPECT_EQ(ZlibAutoDeCompressFile((d / "missing").c_str(), nullptr), kCodecIoError);
  std::filesystem::create_directory(d / "folder");
  EXPECT_EQ(ZlibAutoDeCompressFile((d / "folder").c_str(), nullptr), kCodecIoError);
  EXPECT_EQ(ZlibAutoDeCompressFile(nullptr, nullptr), kCodecBadInput);
  EXPECT_EQ(EntriesIn(d), 1u) << "a temporary file was left";
  EXPECT_EQ(ZlibCompressFile((d / "missing").c_str(), (d / "z").c_str()), kCodecIoError);
  EXPECT_FALSE(std::filesystem::exists(d / "z")) << "a failed compression left an output";
}

// The output is replaced only by a whole stream: a compression that fails
// (here its input is a folder, whose read fails) leaves what was there.
TEST(ZlibFile, AFailedCompressionLeavesTheOutputThatWasThere) {
  TempDir d;
  std::filesystem::create_directory(d / "folder");
  { std::ofstream(d / "z") << "earlier"; }
  EXPECT_EQ(ZlibCompressFile((d / "folder").c_str(), (d / "z").c_str()), kCodecIoError);
  EXPECT_EQ(ZlibCompressFile((d / "missing").c_str(), (d / "z").c_str()), kCodecIoError);
  std::ifstream in(d / "z");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "earlier");
  EXPECT_EQ(EntriesIn(d), 2u) << "a temporary file was left";
}

// On a disk that is below the free-space floor from the start, even a small
// stream is refused before a byte is written: no such stream is taken in
// until the first look at the free space, far into its output.
TEST(ZlibFile, ADiskBelowTheFloorRefusesTheStreamBeforeItStarts) {
  TempDir d;
  const std::string disk = d / "disk";
  std::string why;
  if (!tovra::test::MountSmallDisk(disk, "16m", &why)) GTEST_SKIP() << why;
  TempDir work;
  const std::string z = Compressed(work, Mixed(1u << 20));
  WriteText(disk + "/f", z);
  EXPECT_EQ(ZlibAutoDeCompressFile((disk + "/f").c_str(), nullptr), kCodecNoRoom);
  EXPECT_TRUE(ReadText(disk + "/f") == z) << "the file was changed";
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(disk)) ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary file was left";
}

}  // namespace
