/*
 * Each reader opens the key, queries the value into a local buffer and copies it to the caller
 * only after the type and length have passed, which is how a failed read leaves the output as it
 * was.
 */
#include "plugin/registry_read.h"

#include <cstring>
#include <vector>

#include "platform/little_endian.h"

namespace tovra {

bool ReadRegistryString(RegRoot root, const char* key_path, const char* value_name, char* buffer, int size) {
  if (!buffer || size <= 0) return false;
  RegKey key;
  if (key.Open(root, key_path ? key_path : "") != ERROR_SUCCESS) return false;
  std::vector<char> data(static_cast<std::size_t>(size));
  DWORD type = 0, len = static_cast<DWORD>(size);
  if (key.QueryValue(value_name ? value_name : "", &type, data.data(), &len) != ERROR_SUCCESS || type != REG_SZ) {
    return false;
  }
  // A stored text may lack its NUL; the caller always gets a terminated one.
  if (len == 0 || data[len - 1] != '\0') {
    // With size 4, a stored "abc" without its NUL has len 3 and is completed to 4 bytes; with size
    // 3 there is no room left and the read fails.
    if (len >= static_cast<DWORD>(size)) return false;
    data[len++] = '\0';
  }
  std::memcpy(buffer, data.data(), len);
  return true;
}

bool ReadRegistryDword(RegRoot root, const char* key_path, const char* value_name, int* out) {
  if (!out) return false;
  RegKey key;
  if (key.Open(root, key_path ? key_path : "") != ERROR_SUCCESS) return false;
  DWORD type = 0, len = 4;
  std::uint8_t b[4];
  if (key.QueryValue(value_name ? value_name : "", &type, b, &len) != ERROR_SUCCESS || type != REG_DWORD || len != 4) {
    return false;
  }
  *out = static_cast<int>(LoadU32(b));
  return true;
}

}  // namespace tovra
