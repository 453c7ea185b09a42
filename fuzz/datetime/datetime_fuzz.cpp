// Arbitrary bytes as a date and time text: whatever reads must be a valid
// moment, and its US English form must read back as the same moment.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/oledatetime.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tovra::OleDateTime read;
  if (!read.ParseDateTime(text.c_str())) return 0;
  Check(read.IsValid());
  char shown[64];
  if (read.DayCount() == 0)
    std::snprintf(shown, sizeof shown, "%02d:%02d:%02d", read.Hour(), read.Minute(), read.Second());
  else
    std::snprintf(shown, sizeof shown, "%02d/%02d/%04d %02d:%02d:%02d", read.Month(), read.Day(), read.Year(),
                  read.Hour(), read.Minute(), read.Second());
  tovra::OleDateTime again(1999, 9, 9, 9, 9, 9);
  Check(again.ParseDateTime(shown) && again == read);
  return 0;
}
