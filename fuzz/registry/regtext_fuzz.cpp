// The registry export text: any input parses or is refused without a fault,
// and whatever parses is written back in a form that parses to the same keys.
#include "tools/tovra-reg/reg_text.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool Same(const std::vector<tovra::regtext::Key>& a, const std::vector<tovra::regtext::Key>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].path != b[i].path || a[i].values.size() != b[i].values.size()) return false;
    for (std::size_t j = 0; j < a[i].values.size(); ++j) {
      const auto& x = a[i].values[j];
      const auto& y = b[i].values[j];
      if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<tovra::regtext::Key> keys, again;
  std::string error;
  if (!tovra::regtext::Parse(text, keys, error)) return 0;
  if (!tovra::regtext::Parse(tovra::regtext::Format(keys), again, error) || !Same(keys, again)) std::abort();
  return 0;
}
