/*
 * Reads single values of the service key, opening it afresh on each call, so a changed value is
 * seen at the next read.
 */
#include "service/service_key.h"

#include "platform/registry.h"

namespace tovra {

std::optional<std::string> ReadServiceString(const char* name) {
  RegKey key;
  std::string value;
  if (key.Open(HKEY_LOCAL_MACHINE, kServiceKey) != ERROR_SUCCESS || key.QueryString(name, value) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

std::string ReadServiceString(const char* name, const std::string& fallback) {
  // Only a failed read takes the fallback; a stored empty text is returned as it is.
  return ReadServiceString(name).value_or(fallback);
}

std::uint32_t ReadServiceDword(const char* name, std::uint32_t fallback) {
  RegKey key;
  DWORD value = 0;
  if (key.Open(HKEY_LOCAL_MACHINE, kServiceKey) != ERROR_SUCCESS || key.QueryDword(name, value) != ERROR_SUCCESS)
    return fallback;
  return value;
}

}  // namespace tovra
