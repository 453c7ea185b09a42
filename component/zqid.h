// zqID: the 16-byte identifier of a component class or interface, laid out
// as a GUID and compared as a whole. Its text form is
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower-case hexadecimal.
#pragma once

#include <cstdint>
#include <cstring>

namespace tovra {

struct zqID {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
static_assert(sizeof(zqID) == 16);

inline bool operator==(const zqID& a, const zqID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool operator!=(const zqID& a, const zqID& b) { return !(a == b); }
// An order for maps; it means nothing else.
inline bool operator<(const zqID& a, const zqID& b) { return std::memcmp(&a, &b, sizeof a) < 0; }

// Characters of the text form, and the bytes it needs with its NUL.
inline constexpr int kzqIDTextLength = 38;
inline constexpr int kzqIDTextSize = 39;

// true when the whole text has the text form (either case of hexadecimal
// digits); *out is written only then.
bool zqIDFromText(const char* text, zqID* out);
// A new text of 39 bytes that the caller gives back with free(); null when
// memory is short.
char* zqIDToText(const zqID& id);
// 39 when the text and its NUL were written, 0 when size is below 39
// (nothing is written then).
int zqIDToTextBuffer(const zqID& id, char* buffer, int size);

}  // namespace tovra
