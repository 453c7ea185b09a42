/*
 * Converts a zqID to and from its braced hexadecimal text. Reading walks two parallel tables, the
 * digits of a field and the separator after it, and gathers eleven numbers before it builds the
 * id; writing is one fixed format, which the allocating variant applies to its own buffer.
 */
#include "component/zqid.h"

#include <cstdio>
#include <cstdlib>

namespace tovra {
namespace {

// Answers -1 for the terminating NUL too, which is how Field stops at the end of a short text
// instead of reading past it.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at text[pos]; false when one is missing.
bool Field(const char* text, int& pos, int digits, std::uint32_t& out) {
  out = 0;
  for (int i = 0; i < digits; ++i, ++pos) {
    int d = Hex(text[pos]);
    if (d < 0) return false;
    // "c78d" grows as 0xc, 0xc7, 0xc78, 0xc78d. The longest field has 8 digits, which just fill
    // the 32 bits.
    out = out << 4 | static_cast<std::uint32_t>(d);
  }
  return true;
}

}  // namespace

bool zqIDFromText(const char* text, zqID* out) {
  if (!text || !out) return false;
  // The exact pattern: every field with its full number of digits, the
  // braces and dashes where they belong, nothing after the closing brace.
  static constexpr int kDigits[] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
  // A 0 means that the next field follows directly, and pos then stays where it is.
  static constexpr char kAfter[] = {'-', '-', '-', 0, '-', 0, 0, 0, 0, 0, '}'};
  if (text[0] != '{') return false;
  int pos = 1;
  std::uint32_t f[11];
  for (int i = 0; i < 11; ++i) {
    if (!Field(text, pos, kDigits[i], f[i])) return false;
    if (kAfter[i] && text[pos++] != kAfter[i]) return false;
  }
  if (text[pos] != '\0') return false;
  zqID id;
  id.data1 = f[0];
  id.data2 = static_cast<std::uint16_t>(f[1]);
  id.data3 = static_cast<std::uint16_t>(f[2]);
  for (int i = 0; i < 8; ++i) id.data4[i] = static_cast<std::uint8_t>(f[3 + i]);
  *out = id;
  return true;
}

int zqIDToTextBuffer(const zqID& id, char* buffer, int size) {
  if (!buffer || size < kzqIDTextSize) return 0;
  std::snprintf(buffer, kzqIDTextSize, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                static_cast<unsigned>(id.data1), id.data2, id.data3, id.data4[0], id.data4[1], id.data4[2],
                id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7]);
  return kzqIDTextSize;
}

char* zqIDToText(const zqID& id) {
  auto* text = static_cast<char*>(std::malloc(kzqIDTextSize));
  if (text) zqIDToTextBuffer(id, text, kzqIDTextSize);
  return text;
}

}  // namespace tovra
