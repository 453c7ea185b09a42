/*
 * Pins down ASCII-only case handling, from single bytes to whole texts, equality and ordering. The
 * tables concentrate on bytes that a looser folding would get wrong: neighbours of the letter
 * ranges, zero bytes and bytes above 0x7F.
 */
#include "platform/ascii_case.h"

#include <gtest/gtest.h>

namespace {

using namespace tovra;

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  // The bytes next to the letter ranges and the bytes from 0x80 up (Latin-1
  // and UTF-8 letters among them) stay as they are.
  const struct {
    char in, lower, upper;
  } cases[] = {
      {'A', 'a', 'A'},   {'Z', 'z', 'Z'},   {'a', 'a', 'A'},   {'z', 'z', 'Z'},   {'m', 'm', 'M'},
      {'@', '@', '@'},   {'[', '[', '['},   {'`', '`', '`'},   {'{', '{', '{'},   {'_', '_', '_'},
      {'0', '0', '0'},   {'\0', '\0', '\0'}, {'\x80', '\x80', '\x80'}, {'\xc9', '\xc9', '\xc9'},
      {'\xe9', '\xe9', '\xe9'}, {'\xff', '\xff', '\xff'},
  };
  for (const auto& c : cases) {
    // The byte is printed as a number, 255 for '\xff', because many of these have no readable
    // character.
    EXPECT_EQ(AsciiLowerByte(c.in), c.lower) << static_cast<int>(static_cast<unsigned char>(c.in));
    EXPECT_EQ(AsciiUpperByte(c.in), c.upper) << static_cast<int>(static_cast<unsigned char>(c.in));
  }
  EXPECT_EQ(AsciiLower(std::string_view("MiXeD \xc9t\xc9_[Z]\0Q", 14)), std::string("mixed \xc9t\xc9_[z]\0q", 14));
  EXPECT_EQ(AsciiUpper("MiXeD \xe9t\xe9_`a`"), "MIXED \xe9T\xe9_`A`");
}

TEST(AsciiCase, EqualNoCaseComparesWholeTexts) {
  // "@" and "`" (0x40 and 0x60), like "[" and "{", differ by the same 0x20 as the two cases of a
  // letter, so ignoring that bit everywhere would wrongly make them equal.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Software\\Classes", "SOFTWARE\\classes", true}, {"", "", true},         {"open", "OPEN", true},
      {"open", "opens", false},                         {"@", "`", false},      {"[", "{", false},
      {"\xc9", "\xe9", false},                          {"\xe9", "\xe9", true}, {"a_b", "A_B", true},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
  // The views carry their length, so the difference after the zero byte must be seen; as C strings
  // both would be "a".
  EXPECT_FALSE(EqualNoCase(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

// The expected value is the difference of the first lower-cased bytes that differ, with the end of
// a text counting as 0: "ab" against "abc" gives 0 - 99. "[" against "a" gives 91 - 97 = -6.
// '\xe9' must count as 233, not as a negative char, to sort after "a".
TEST(AsciiCase, CompareNoCaseOrdersAsLowerCasedUnsignedBytes) {
  const struct {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"Hello", "hELLO", 0}, {"abc", "ABD", -1},  {"b", "A", 1},      {"ab", "abc", -'c'},
      {"_", "a", '_' - 'a'}, {"[", "a", -6},      {"\xe9", "a", 0xe9 - 'a'},
      {"\xc9", "\xe9", 0xc9 - 0xe9}, {"", "", 0}, {"Z", "_", 'z' - '_'},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareNoCase(c.a, c.b), c.want) << c.a << " ~ " << c.b;
}

}  // namespace
