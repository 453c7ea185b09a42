// The search of scripts and extension libraries along a folder list.
#include "platform/find_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/temp_dir.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

// Folders are separated by commas and tried from left to right. Both a and b hold x.tvr, so the
// answer shows which came first.
TEST(FindFileInPath, AnswersTheFirstFolderThatHoldsTheName) {
  const test::TempDir folder;
  const fs::path root = folder.path();
  fs::create_directories(root / "a");
  fs::create_directories(root / "b/sub");
  std::ofstream(root / "b/x.tvr") << "";
  std::ofstream(root / "b/sub/y.tvr") << "";
  std::ofstream(root / "a/x.tvr") << "";
  const std::string a = (root / "a").native();
  const std::string b = (root / "b").native();
  const fs::path cwd = fs::current_path();
  // The current folder holds an x.tvr as well, so a list of blanks and commas that finds nothing
  // proves that empty entries do not mean the current folder.
  fs::current_path(root / "b");

  // Blanks around a folder and its trailing slash are dropped, and "../b/x.tvr" is answered in its
  // shortest form. An absolute name comes back as given, even if no such file exists. With "sub,."
  // the relative folders resolve against the current one.
  const struct {
    std::string name;
    std::string folders;
    std::string found;
  } cases[] = {
      {"x.tvr", a + "," + b, a + "/x.tvr"},
      {"x.tvr", " \t" + b + "/ ,," + a, b + "/x.tvr"},
      {"sub/y.tvr", a + ",," + b, b + "/sub/y.tvr"},
      {"../b/x.tvr", b, b + "/x.tvr"},
      {"y.tvr", a + "," + b, ""},
      {"x.tvr", ",  ,", ""},
      {"x.tvr", "", ""},
      {"", a, ""},
      {"/no/such/file", a, "/no/such/file"},
      {"x.tvr", "sub,.", b + "/x.tvr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindFileInPath(c.name, c.folders), c.found) << c.name << " in " << c.folders;
  }
  // The current folder belongs to the whole process, so it is put back for later tests.
  fs::current_path(cwd);
}

}  // namespace
}  // namespace tovra
