// Registry reads of the plug-in modules: each answers true only when the
// value was read whole and has the asked type; the output is left alone
// otherwise.
#pragma once

#include "platform/registry.h"

namespace tovra {

// A REG_SZ value into buffer, NUL-terminated; false when it (with its NUL)
// does not fit in size bytes.
bool ReadRegistryString(RegRoot root, const char* key_path, const char* value_name, char* buffer, int size);
// A REG_DWORD value of exactly 4 bytes.
bool ReadRegistryDword(RegRoot root, const char* key_path, const char* value_name, int* out);

}  // namespace tovra
