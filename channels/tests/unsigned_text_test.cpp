/*
 * Checks that Strtoul32 reads text as C's strtoul does with base 0 and a 32-bit result, and that
 * ParseUnsignedText accepts a text only if it is used up to its end.
 */
#include <gtest/gtest.h>

#include "channels/model/unsigned_text.h"

namespace {

using namespace tovra;

struct Accepted {
  const char* text;
  DWORD value;
};

TEST(UnsignedText, AcceptsWhatTheThirtyTwoBitStrtoulUsesUp) {
  // A minus sign wraps, so "-1" is 4294967295, but "-4294967296" overflows before the sign counts
  // and stays at the top.
  const Accepted cases[] = {
      {"10", 10},         {"0x1F", 31},       {"0X1f", 31},         {"017", 15},
      {"  5", 5},         {"\t7", 7},         {"+5", 5},            {"0", 0},
      {"-1", 4294967295u}, {"-2", 4294967294u}, {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},  // past the top: the top, not the low 32 bits (0)
      {"99999999999999999999999", 4294967295u}, {"0x100000001", 4294967295u},
      {"-4294967296", 4294967295u},
  };
  for (const Accepted& c : cases) {
    DWORD out = 12345;
    EXPECT_TRUE(ParseUnsignedText(c.text, &out)) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

TEST(UnsignedText, RefusesTextsNotUsedUpAndLeavesTheOutput) {
  // In "08" the leading 0 selects octal, where 8 is no digit, so reading stops early.
  for (const char* text : {"", "5a", "5 ", "08", "0x", "0xg", " ", "-", "+", "x1", "1.5", "09"}) {
    DWORD out = 12345;
    EXPECT_FALSE(ParseUnsignedText(text, &out)) << '"' << text << '"';
    EXPECT_EQ(out, 12345u) << text;
  }
}

TEST(UnsignedText, TellsHowMuchTheNumberTook) {
  struct Case {
    const char* text;
    DWORD value;
    std::size_t used;
  };
  // "  12 " uses two blanks and two digits; without digits nothing counts as used.
  const Case cases[] = {{"0x", 0, 1}, {"08", 0, 1}, {"5a", 5, 1}, {"  12 ", 12, 4}, {"", 0, 0}, {"  ", 0, 0},
                        {"-", 0, 0}};
  for (const Case& c : cases) {
    std::size_t used = 99;
    EXPECT_EQ(Strtoul32(c.text, &used), c.value) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
}

}  // namespace
