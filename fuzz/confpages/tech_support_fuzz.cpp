// Arbitrary bytes as the technical-support file: the shown text must be the
// file with every line end made CR LF and a last line ended too, nothing
// lost or added.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "confpages/model/tech_support.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The text with every CR LF made LF.
std::string Plain(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string shown = tovra::SupportLines(bytes);
  Check(bytes.empty() == shown.empty());
  if (bytes.empty()) return 0;
  Check(shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\r\n") == 0);
  std::string expected = Plain(bytes);
  if (bytes.back() != '\n') expected += '\n';
  Check(Plain(shown) == expected);
  return 0;
}
