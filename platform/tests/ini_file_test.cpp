/*
 * Checks reading numbers from parsed INI text and replacing whole sections in a file on disk.
 * Section names match without regard to case in both directions. A write goes through the existing
 * file, so what is not part of the named section has to survive it, and a file too long to read
 * must not be written at all.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace {

using namespace tovra;

TEST(IniFile, NumbersAreDecimalOrHexAfter0x) {
  const std::vector<IniSection> file = ParseIni(
      "[Device1]\nA=288\nB=0x120\nC=0X1a0\nD= 12 \nE=12abc\nF=abc\nG=\nH=0x1FFFFFFFF\nI=99999999999\n");
  struct Case {
    const char* key;
    std::uint32_t value;
  };
  // Reading stops at the first character that is no digit, so "12abc" gives 12 and "abc" gives 0.
  // The default 7 serves only a missing key or section; an empty value gives 0. Too large a number
  // is held at the 32-bit maximum: 99999999999 would wrap to 1215752191 otherwise.
  const Case cases[] = {{"A", 288},        {"B", 0x120},        {"C", 0x1a0},        {"D", 12},
                        {"E", 12},         {"F", 0},            {"G", 0},            {"H", 0xffffffffu},
                        {"I", 0xffffffffu}, {"missing", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(IniReadInt(file, "device1", c.key, 7), c.value);
  }
  EXPECT_EQ(IniReadInt(file, "Device9", "A", 7), 7u);
}

TEST(IniFile, ASectionWriteReplacesThatSectionAlone) {
  test::TempDir dir;
  // Nothing here makes the "etc" folder, so the first write has to.
  const std::string path = dir / "etc/Brivo.ini";
  ASSERT_TRUE(IniWriteSection(path, "Device2", {"Mode=Receive", "Irq=12"}));
  test::WriteText(path, test::ReadText(path) + "[Other]\nKept=1\n");
  // Both old lines go, including keys the new list does not mention, while the header keeps its
  // first spelling.
  ASSERT_TRUE(IniWriteSection(path, "DEVICE2", {"Port=0x140"}));
  ASSERT_TRUE(IniWriteSection(path, "Device3", {"Port=0x160"}));
  EXPECT_EQ(test::ReadText(path), "[Device2]\nPort=0x140\n[Other]\nKept=1\n[Device3]\nPort=0x160\n");
}

TEST(IniFile, AnOverlongFileReadsAsEmptyAndIsNotRewritten) {
  test::TempDir dir;
  const std::string path = dir / "Brivo.ini";
  // The filler alone reaches the limit and the 21 characters before it exceed it.
  const std::string text = "[Device0]\nPort=0x140\n" + std::string(kMaxIniFileSize, ';');
  test::WriteText(path, text);
  EXPECT_TRUE(LoadIniFile(path).empty());
  // Rewriting from the empty result of the read would lose the whole content, so the write is
  // refused.
  EXPECT_FALSE(IniWriteSection(path, "Device0", {"Port=0x120"}));
  EXPECT_EQ(test::ReadText(path), text);
}

}  // namespace
