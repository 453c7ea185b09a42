// The diagnostic log: one line a call in the station's log folder, whatever
// the texts formatted into it.
#include "outside/diagnostic_log/diagnostic_log.h"

#include "test_support/station_test.h"
#include "test_support/text_files.h"

#include <gtest/gtest.h>

namespace {

using namespace tovra;

class DiagnosticLines : public tovra::test::StationTest {
 protected:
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
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      const std::string line = text.substr(at, nl - at);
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
  EXPECT_EQ(log->Log(100, "%s", std::string(kMaxDiagnosticLine * 2, 'x').c_str()), 0);
  log->Release();
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "100 Error opening package /temp/p.qpk: a part is missing");
  EXPECT_EQ(lines[1], "100 Error reading the package: corrupt");
  EXPECT_EQ(lines[2], "20 name two lines  and more");
  EXPECT_EQ(lines[3], "100 " + std::string(kMaxDiagnosticLine - 1, 'x'));
}

}  // namespace
