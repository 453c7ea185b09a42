/*
 * Checks the parsers that turn list text into bitsets and the search that steps through such a
 * set. The parser tests print the bits as a list with one helper and compare that text along with
 * the return code. The search test follows one set through found and wrapped results, then an
 * empty one.
 */
#include "schedule/number_sets.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace tovra;

std::string Members(const std::bitset<64>& set) {
  std::string s;
  for (int b = 0; b < 64; ++b)
    if (set.test(static_cast<std::size_t>(b))) {
      if (!s.empty()) s += ',';
      s += std::to_string(b);
    }
  return s;
}

TEST(ParseNumberSet, Lists) {
  const struct {
    const char* text;
    // The offset is added to each number before it becomes a bit: with -1, "31" sets bit 30 and
    // "0" falls below the range.
    int size, offset;
    bool bad;  // answers -1
    const char* members;
  } cases[] = {
      {"1,3,10-12", 24, 0, false, "1,3,10,11,12"},
      {"", 24, 0, false, ""},
      {"5,", 24, 0, false, "5"},
      {"24", 24, 0, false, ""},        // equal to size: accepted, selects nothing
      {"25", 24, 0, true, ""},
      {"8,25,9", 24, 0, true, "8"},    // the values before the bad item stay
      {"1-3", 31, -1, false, "0,1,2"},
      {"0", 31, -1, true, ""},
      {"31", 31, -1, false, "30"},
      {"1-3x,7", 60, 0, false, "1,2,3,7"},
      {"20-3", 24, 0, false, "20"},    // a backward range selects its start only
      {"x", 24, 0, false, "0"},        // read like atoi
      {"-5", 24, 0, true, ""},
      {"1-99", 24, 0, true, "1"},
  };
  for (const auto& c : cases) {
    std::bitset<64> set;
    // Starting with all bits set shows that the parser clears old members, even for an empty text.
    set.set();
    const int got = ParseNumberSet(c.text, &set, c.size, c.offset);
    // Bits from size upwards may still hold the fill from above, so they stay out of the
    // comparison.
    for (int b = c.size; b < 64; ++b) set.reset(static_cast<std::size_t>(b));
    EXPECT_EQ(Members(set), c.members) << c.text;
    if (c.bad) EXPECT_EQ(got, -1) << c.text;
    else if (*c.text == '\0') EXPECT_EQ(got, 0) << c.text;
    else EXPECT_GE(got, 1) << c.text;
  }
}

TEST(ParseWeekdaySet, Lists) {
  const struct {
    const char* text;
    int want;
    const char* members;
  } cases[] = {
      {"MO,WE", 1, "1,3"}, {"MO-FR", 1, "1,2,3,4,5"}, {"SU,SA,", 1, "0,6"}, {"FR-MO", 1, "5"},
      {"", -1, ""},        {"1MO", -1, ""},           {"D", -1, ""},        {"MO,WKD", -1, ""},
      {",", -1, ""},       {"TU-X", -1, ""},
  };
  for (const auto& c : cases) {
    std::bitset<8> set;
    EXPECT_EQ(ParseWeekdaySet(c.text, &set), c.want) << c.text;
    // After a failure the contents of the set are left open.
    if (c.want == 1) {
      EXPECT_EQ(Members(std::bitset<64>(set.to_ulong())), c.members) << c.text;
    }
  }
}

TEST(NextInSet, FindsWrapsAndReportsEmpty) {
  std::bitset<24> set;
  set.set(3).set(7);
  int out = -5;
  EXPECT_EQ(NextInSet(set, -1, &out, 24), kFound);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(NextInSet(set, 3, &out, 24), kFound);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(NextInSet(set, 7, &out, 24), kWrapped);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(NextInSet(set, 5, &out, 6), kWrapped);  // members at or above size do not count
  EXPECT_EQ(out, 3);
  std::bitset<24> empty;
  EXPECT_EQ(NextInSet(empty, 9, &out, 24), kEmpty);
  // With no member to find, out receives the position the search started from.
  EXPECT_EQ(out, 9);
}

}  // namespace
