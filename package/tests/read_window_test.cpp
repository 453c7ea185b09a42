// The read window: every read gives the file's own bytes wherever it falls
// against the window, and a package walked again after a change reads the
// change, not what the window held.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "package/read_window.h"
#include "package/tests/test_util.h"

using namespace pkgtest;
using tovra::pkg::ReadWindow;

TEST(ReadWindow, EveryReadGivesTheFilesOwnBytes) {
  TempDir d;
  const size_t size = 3 * ReadWindow::kSize + 1000;
  const std::string bytes = RandomBytes(size, 3);
  WriteText(d / "f", bytes);
  const int fd = ::open((d / "f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  constexpr size_t W = ReadWindow::kSize;
  struct Case {
    const char* what;
    bool back;  // ReadBack, else ReadOn
    uint64_t offset;
    size_t n;
    ssize_t want;  // ReadOn's count; for ReadBack 1 = true, 0 = false
  };
  // In order: each row meets the window the rows before it left.
  const Case cases[] = {
      {"the end of the file", true, size - 48, 48, 1},
      {"just before it, from the same window", true, size - 200, 150, 1},
      {"on from there, inside the window", false, size - 2000, 500, 500},
      {"on past the window's end: what it holds", false, size - 100, 4096, 100},
      {"straddling the window's start", true, size - W - 10, 40, 1},
      {"longer than a window", true, 100, W + 500, 1},
      {"at the file's start", true, 0, 48, 1},
      {"on outside the window: from the file", false, size - 5000, 3000, 3000},
      {"on at the end of the file", false, size, 10, 0},
      {"back past the end of the file", true, size - 10, 20, 0},
      {"back after a failed read", true, size - 48, 48, 1},
  };
  ReadWindow window;
  for (const auto& c : cases) {
    std::string got(c.n, '\0');
    if (c.back) {
      ASSERT_EQ(window.ReadBack(fd, got.data(), c.n, c.offset), c.want == 1) << c.what;
      if (c.want == 1) {
        EXPECT_EQ(got, bytes.substr(c.offset, c.n)) << c.what;
      }
    } else {
      const ssize_t n = window.ReadOn(fd, got.data(), c.n, c.offset);
      ASSERT_EQ(n, c.want) << c.what;
      EXPECT_EQ(got.substr(0, n), bytes.substr(c.offset, n)) << c.what;
    }
  }
  ::close(fd);
}

TEST(ReadWindow, AWalkAfterAFlagWasRewrittenReadsTheNewFlag) {
  TempDir d;
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i);
    names.push_back("f" + n + ".txt");
    WriteText(d / ("src/" + names.back()), "small file " + n);
  }
  ASSERT_EQ(BuildPackage(d / "p.tpk", d / "src", names), 0) << AllTexts();
  CQpkFactory factory;
  void* out = nullptr;
  ASSERT_EQ(factory.GetQpkInterface(&out, nullptr), 0);
  auto* pkg = static_cast<IPackageFile*>(out);
  ASSERT_EQ(pkg->Open((d / "p.tpk").c_str(), PKG_ACCESS_READ | PKG_ACCESS_WRITE, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0);
  const PkgPosition last{0xFFFF, ~0ull};
  // Walks from the last entry to the first; the part stays open between walks.
  auto marks = [&] {
    std::string seen;
    for (int r = pkg->SetIterationState(last); r == 0; r = pkg->NextEntry(0)) seen += pkg->IsMainFile() ? 'm' : '-';
    return seen;
  };
  ASSERT_EQ(pkg->SetIterationState(last), 0);
  ASSERT_EQ(pkg->NextEntry(0), 0);
  ASSERT_EQ(pkg->NextEntry(0), 0);
  ASSERT_EQ(pkg->SetEntryFlags(PKG_ENTRY_COMPRESSED | PKG_ENTRY_MAINFILE, 0, 0, 0), 0);
  EXPECT_EQ(marks(), "--m--");
}
