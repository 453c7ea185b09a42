/*
 * Checks how the support text's path is made from InstallBase, which files count as readable and
 * how bytes become the lines shown. SetBase stores the registry value and Write makes the file
 * with its folder, both below the test's own directory.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include "confpages/framework/tests/page_home.h"
#include "confpages/model/tech_support.h"
#include "platform/registry.h"

namespace {

using namespace tovra;

class TechSupport : public test::PageHome {
 protected:
  void SetBase(const std::string& base) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kSetupKey), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(kInstallBaseValue, base), ERROR_SUCCESS);
  }
  std::string Base() const { return dir_ / "install"; }
  std::string File() const { return Base() + "/dat/TechSupport.txt"; }
  void Write(const std::string& bytes) {
    std::filesystem::create_directories(Base() + "/dat");
    test::WriteText(File(), bytes);
  }
};

TEST_F(TechSupport, PathNeedsInstallBase) {
  EXPECT_EQ(TechSupportPath(), "");
  EXPECT_FALSE(TechSupportReadable(TechSupportPath()));
  SetBase(Base());
  EXPECT_EQ(TechSupportPath(), File());
}

TEST_F(TechSupport, OnlyARegularFileIsReadable) {
  SetBase(Base());
  EXPECT_FALSE(TechSupportReadable(File()));  // missing
  // Puts a folder at the file's own path; it has to be removed again before Write can make the
  // file.
  std::filesystem::create_directories(File());
  EXPECT_FALSE(TechSupportReadable(File()));  // a folder opens for reading, but is no text
  EXPECT_EQ(TechSupportText(File()), "Error opening " + File());
  std::filesystem::remove(File());
  // An empty file counts as readable: its kind matters, not its size.
  Write("");
  EXPECT_TRUE(TechSupportReadable(File()));
}

struct TextCase {
  const char* name;
  std::string file;
  std::string shown;
};

class TechSupportText : public TechSupport, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TechSupportText, EveryLineEndsInCrLf) {
  Write(GetParam().file);
  // Qualified because inside this fixture the bare name means the test class and not the function.
  EXPECT_EQ(::tovra::TechSupportText(File()), GetParam().shown);
}

// In "a\r" no LF follows, so the CR belongs to the line and the added line end comes after it.
INSTANTIATE_TEST_SUITE_P(Table, TechSupportText, ::testing::Values(
    TextCase{"Empty", "", ""},
    TextCase{"LastLineWithoutEnd", "a\r\nb", "a\r\nb\r\n"},
    TextCase{"LfLines", "one\ntwo\n", "one\r\ntwo\r\n"},
    TextCase{"EmptyLines", "\n\r\n\n", "\r\n\r\n\r\n"},
    TextCase{"LoneCrStays", "a\rb\r\n", "a\rb\r\n"},
    TextCase{"CrAtTheVeryEnd", "a\r", "a\r\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TechSupport, AFileGoneShowsTheError) {
  EXPECT_EQ(::tovra::TechSupportText(File()), "Error opening " + File());
  EXPECT_EQ(::tovra::TechSupportText(""), "Error opening ");
}

}  // namespace
