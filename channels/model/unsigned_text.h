// Unsigned numbers typed by the user, read as the 32-bit C library's strtoul
// with base 0 reads them: leading blanks, an optional sign, then decimal
// digits, "0x" and hexadecimal digits, or a leading 0 and octal digits. A
// number past 4294967295 gives 4294967295 (Linux's own strtoul is 64-bit and
// would give the truncated value instead); a minus sign negates modulo 2^32.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/registry.h"

namespace tovra {

// The number at the start of text; *used tells how many characters it took
// (0 when there is no number). base 16 reads hexadecimal digits after an
// optional "0x", base 10 decimal digits only.
DWORD Strtoul32(std::string_view text, std::size_t* used, int base = 0);

// True, with the number in *out, when text is non-empty and the number uses
// it up entirely; otherwise false and *out unchanged.
bool ParseUnsignedText(std::string_view text, DWORD* out);

}  // namespace tovra
