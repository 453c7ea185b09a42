// The service's registry key, HKEY_LOCAL_MACHINE "Software\Vequor\Tovra\TovraSrv",
// and typed reads of its values that fall back to a default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovra {

inline constexpr const char* kServiceKey = "Software\\Vequor\\Tovra\\TovraSrv";

// The value when it is a REG_SZ, else fallback.
std::string ReadServiceString(const char* name, const std::string& fallback);
// The value when it is a REG_SZ (also an empty one), else none.
std::optional<std::string> ReadServiceString(const char* name);
// The value when it is a REG_DWORD, else fallback.
std::uint32_t ReadServiceDword(const char* name, std::uint32_t fallback);

}  // namespace tovra
