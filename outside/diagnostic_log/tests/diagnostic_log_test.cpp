// The diagnostic log: one line a call in the station's log folder, whatever
// the texts formatted into it.
#include "outside/diagnostic_log/diagnostic_log.h"

#include "test_support/station_test.h"
#include "test_support/text_files.h"

#include "platform/registry.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace tovra;

class DiagnosticLines : public tovra::test::StationTest {
 protected:
  // The caller owns the reference returned and must Release it.
  IDiagnosticLog* Log() {
    void* out = nullptr;
    EXPECT_EQ(CreateModuleObject<DiagnosticLog>(IDiagnosticLog::IID, &out), 0);
    return static_cast<IDiagnosticLog*>(out);
  }
  // The lines written, without their date and time.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    const std::string text = tovra::test::ReadText(DiagnosticLogPath());
    std::size_t at = 0;
    // Each round takes the text up to the next line feed and moves past it, so a last piece
    // without one is never added and shows up in the check after the loop.
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      const std::string line = text.substr(at, nl - at);
      // The stamp "YYYY-MM-DD HH:MM:SS" and its blank take 20 characters. A line too short for
      // them is kept under a label, so that it fails a comparison instead of vanishing.
      out.push_back(line.size() > 20 ? line.substr(20) : "short line: " + line);
    }
    EXPECT_EQ(at, text.size()) << "the file does not end in a whole line";
    return out;
  }
};

TEST_F(DiagnosticLines, EachCallIsOneLine) {
  IDiagnosticLog* log = Log();
  EXPECT_EQ(log->Log(100, "Error opening package %s: %s", "/temp/p.qpk", "a part is missing"), 0);
  EXPECT_EQ(log->Log(100, "Error reading the package: %s\n", "corrupt"), 0);
  EXPECT_EQ(log->Log(20, "name %s", "two\nlines\r\nand more"), 0);
  // Twice the buffer's size, to force the cut: 4095 characters remain, as the last byte of the
  // buffer holds the terminator.
  EXPECT_EQ(log->Log(100, "%s", std::string(kMaxDiagnosticLine * 2, 'x').c_str()), 0);
  log->Release();
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "100 Error opening package /temp/p.qpk: a part is missing");
  EXPECT_EQ(lines[1], "100 Error reading the package: corrupt");
  EXPECT_EQ(lines[2], "20 name two lines  and more");
  EXPECT_EQ(lines[3], "100 " + std::string(kMaxDiagnosticLine - 1, 'x'));
}

// Returns void because the ASSERT macros need it; a failed one leaves this helper, not the test
// that called it.
void SetDword(const char* key_path, const char* name, std::uint32_t value) {
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, key_path), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword(name, value), ERROR_SUCCESS);
}

// The log keeps within the service's LogFileLimitMB: its older lines move
// aside to "diagnostic.log.1" and a new file begins.
TEST_F(DiagnosticLines, TheLogKeepsWithinItsBound) {
  SetDword("Software\\Vequor\\Tovra\\TovraSrv", "LogFileLimitMB", 1);
  IDiagnosticLog* log = Log();
  const std::string text(1000, 'x');
  constexpr int kLines = 3000;
  // A line takes about 1030 bytes, so 3000 of them come to some 3 MB against a limit of 1 MB, and
  // the log has to roll over more than once.
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(log->Log(100, "%d %s", i, text.c_str()), 0);
  log->Release();
  for (const std::string& path : {DiagnosticLogPath(), DiagnosticLogPath() + ".1"}) {
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_LE(std::filesystem::file_size(path), 1u << 20) << path;
  }
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  // The newest line must be in the current file, so rolling over may not cost the line that caused
  // it.
  EXPECT_EQ(lines.back(), "100 " + std::to_string(kLines - 1) + " " + text);
}

// Below the free-space floor it stops growing, with a last line saying so.
TEST_F(DiagnosticLines, BelowTheFreeSpaceFloorTheLogStopsWithALastLine) {
  // About two million gigabytes, so that the disk's free space is under the floor from the first
  // call.
  SetDword("Software\\Vequor\\Tovra\\Receive", "MinimumFreeSpaceMB", 0x7FFFFFFF);
  IDiagnosticLog* log = Log();
  // Each call reports failure, yet the file ends up with one line: the notice is written once and
  // not for every refused text.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(log->Log(100, "refused %d", i), -1);
  log->Release();
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("below MinimumFreeSpaceMB"), std::string::npos) << lines[0];
}

}  // namespace
