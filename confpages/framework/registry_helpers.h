// Registry helpers of the configuration pages. Each answers 1 or 0 and, when
// it answers 0, leaves its output as it was.
#pragma once

#include <string>

#include "platform/registry.h"

namespace tovra {

// Deletes the key at path and everything below it. 0 when the key does not
// open; otherwise 1, even when the key itself could not be deleted at the end.
int RegDeleteKeyTree(RegRoot root, const std::string& path);

// The REG_SZ value into out: 0 when the key does not open, the value is
// missing or has another type.
int RegReadString(RegRoot root, const std::string& path, const std::string& value_name, std::string& out);

// The REG_DWORD value (exactly 4 bytes) into out: 0 when the key does not open,
// the value is missing or has another type or size.
int RegReadDword(RegRoot root, const std::string& path, const std::string& value_name, DWORD* out);

}  // namespace tovra
