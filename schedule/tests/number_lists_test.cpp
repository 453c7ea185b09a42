/*
 * Checks number lists such as "8-10,17" in both directions: table rows go through a validator with
 * bounds, a writer that folds values into ranges, and a reader with a cap. The reader is held to a
 * looser standard than the validator, since it still takes values from texts the validator
 * refuses, such as a backward range or trailing letters.
 */
#include "schedule/number_lists.h"

#include <gtest/gtest.h>

namespace {

using namespace tovra;

TEST(NumberListsTest, Validate) {
  const struct {
    const char* text;
    int lo, hi;
    bool valid;
  } cases[] = {
      {"", 1, 31, true},
      {"1,15", 1, 31, true},
      {"1, 15", 1, 31, true},
      {"1 ,15", 1, 31, false},  // white space after digits
      {"40", 1, 31, false},
      {"0", 1, 31, false},
      {"10-5", 1, 31, false},
      {"1-31", 1, 31, true},
      {"1,,2", 1, 31, true},  // an empty item
      {",", 1, 31, true},
      {"5- 6", 1, 31, true},
      {"5 -6", 1, 31, false},
      {"1-2-3", 1, 31, false},
      {"5-", 1, 31, false},  // the missing end counts as 0
      {"1a", 1, 31, false},
      {"+1", 1, 31, false},
      {"\t7", 1, 31, true},
      {"99999999999", 1, 31, false},
      {"366", 1, 366, true},
      {"367", 1, 366, false},
      {"0-23", 0, 23, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ValidateNumberList(c.text, c.lo, c.hi), c.valid) << '"' << c.text << "\" " << c.lo << "-" << c.hi;
}

// Two neighbours are enough for a range, so 5 and 6 give "5-6", while 0 and 15 stay single items.
TEST(NumberListsTest, TextOfAscendingValues) {
  const struct {
    std::vector<int> values;
    const char* text;
  } cases[] = {
      {{8, 9, 10, 17}, "8-10,17"}, {{5}, "5"}, {{5, 6}, "5-6"}, {{}, ""}, {{0, 15, 30, 31, 32}, "0,15,30-32"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberListText(c.values), c.text);
}

TEST(NumberListsTest, ValuesUpToTheMaximum) {
  const struct {
    const char* text;
    // Caps how many values come back, not how large they are: "30,8" keeps 30 under a cap of 24.
    std::size_t max;
    std::vector<int> values;
  } cases[] = {
      {"1-3,7", 24, {1, 2, 3, 7}},
      {"", 24, {}},
      {"30,8", 24, {30, 8}},
      {"2-1,4", 24, {2, 4}},
      {"1-3x,9", 24, {1, 2, 3, 9}},
      {"0-2000000000", 3, {0, 1, 2}},  // a long range stops at the maximum
      {"5,6,7", 2, {5, 6}},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberListValues(c.text, c.max), c.values) << c.text;
}

}  // namespace
