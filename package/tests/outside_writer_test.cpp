// A package written by an independent encoder (Python struct and zlib, from
// the record tables) reads back through ListPkg and ExtractFromPkg.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "package/tests/test_util.h"
#include "test_support/run_program.h"

using namespace pkgtest;

// Runs a Python script that writes a package, then lists and extracts that package with the
// library, so a mistake shared by the library's own writer and reader would show. The script is
// found through an environment variable and gets the package path and the input folder. Listing
// and extraction must both agree with the inputs written here.
TEST(OutsideWriter, PythonPackageListsAndExtracts) {
  const char* src = std::getenv("TOVRA_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  TempDir d;
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i) + "\n";
  WriteText(d / "in/big.txt", text);
  WriteText(d / "in/readme.txt", "hello from python");
  const std::string pkg = d / "py.tpk";
  const tovra::test::ProgramRun writer =
      tovra::test::RunProgram({"python3", std::string(src) + "/package/tests/write_package.py", pkg, d / "in"});
  ASSERT_EQ(writer.exit, 0) << writer.out << writer.err;

  setenv("TZ", "UTC", 1);
  tzset();
  Texts().clear();
  ASSERT_EQ(ListPkg(pkg.c_str(), nullptr, 0, Collect, Collect), 0) << AllTexts();
  // Name columns are filled with blanks up to column 65.
  auto col = [](std::string s) { return s.append(65 - s.size(), ' '); };
  // Sizes are those of the unpacked data, also for the compressed entry. The folder has no time,
  // so its column is blank.
  const std::vector<std::string> want = {
      "Package: Py\nLast modified: 11/14/2023 22:13",
      "Comment: written by python",
      col("11/14/2023 22:13  --ca- data\\big.txt ") + std::to_string(text.size()) + " ",
      col("09/13/2020 12:26  ----m docs\\readme.txt ") + "17 read me",
      col("                  d---- docs\\ ") + "0 ",
  };
  EXPECT_EQ(Texts(), want);

  Texts().clear();
  ASSERT_EQ(ExtractFromPkg(pkg.c_str(), nullptr, (d / "out").c_str(), PKG_OVERWRITE_ALWAYS, 0, Collect), 0)
      << AllTexts();
  EXPECT_EQ(ReadText(d / "out/data/big.txt"), text);
  EXPECT_EQ(ReadText(d / "out/docs/readme.txt"), "hello from python");
  struct stat st;
  ASSERT_EQ(stat((d / "out/docs/readme.txt").c_str(), &st), 0);
  // This is 12:26:40 on 09/13/2020; the listing stops at minutes, so only this check covers the
  // seconds.
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  ASSERT_EQ(stat((d / "out/docs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}
