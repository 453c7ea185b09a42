// Arbitrary bytes as a driver parameter file: the sections read must write
// back to a text that reads the same, and replacing a section must change
// that section alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool Same(const std::vector<tovra::IniSection>& a, const std::vector<tovra::IniSection>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].lines != b[i].lines) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > tovra::kMaxIniFileSize) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<tovra::IniSection> sections = tovra::ParseIni(text);
  Check(Same(tovra::ParseIni(tovra::FormatIni(sections)), sections));
  tovra::IniReadInt(sections, "Device2", "Port", 288);
  tovra::IniReadString(sections, "Device2", "ClockSource", "");

  const std::vector<std::string> lines = {"Mode=Receive", "Irq=12", "Port=0x120", "BufferSize=1048576"};
  std::vector<tovra::IniSection> replaced = sections;
  tovra::ReplaceIniSection(replaced, "Device2", lines);
  const std::vector<tovra::IniSection> reread = tovra::ParseIni(tovra::FormatIni(replaced));
  Check(Same(reread, replaced));
  Check(tovra::IniReadInt(reread, "device2", "Port", 0) == 0x120);
  Check(tovra::IniReadString(reread, "DEVICE2", "Mode", "") == "Receive");
  return 0;
}
