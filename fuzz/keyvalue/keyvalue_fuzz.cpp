// Arbitrary bytes as a key-value line, and split at the first zero byte into a
// key and a value to write: whatever is read must write back to a line that
// reads the same, and whatever is written must read back exactly, on one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/builtins/key_value_file.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void RoundTrip(const std::string& key, const std::string& value) {
  const std::string line = tovra::FormatKeyValueLine(key, value);
  Check(line.find_first_of("\r\n") == std::string::npos);
  std::string k, v;
  Check(tovra::ParseKeyValueLine(line, k, v));
  Check(k == key && v == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string key, value;
  if (input.find_first_of("\r\n") == std::string::npos && tovra::ParseKeyValueLine(input, key, value))
    RoundTrip(key, value);
  const size_t zero = input.find('\0');
  if (zero != std::string::npos) RoundTrip(input.substr(0, zero), input.substr(zero + 1));
  return 0;
}
