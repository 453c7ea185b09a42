/*
 * Compares pairs of values from a table with == and !=. Type and contents both count: an int
 * differs from its text, and an empty array from an empty map. Containers are compared down
 * through their nested elements.
 */
#include <gtest/gtest.h>

#include <string>

#include "builders.h"

namespace {

// In the first map pair the keys go in as r, a, k and as k, a, r. Since "r" and "a" share a
// bucket, the two maps walk them in opposite order, so equality has to look keys up and cannot
// compare the walks step by step. A stored void equals another stored void, but it does not equal
// a hole.
TEST(Equality, ComparesTypeAndContents) {
  const struct {
    DataValue a;
    DataValue b;
    int equal;
  } cases[] = {
      {DataValue(), DataValue(), 1},
      {DataValue(5), DataValue("5"), 0},
      {DataValue(5), DataValue(std::int64_t{5}), 1},
      {DataValue(std::int64_t{1} << 32), DataValue(0), 0},
      {DataValue("abc"), DataValue("abc"), 1},
      {DataValue("abc"), DataValue("ABC"), 0},
      {DataValue("abc"), DataValue("abcd"), 0},
      {DataValue(std::string("ab\0x", 4)), DataValue(std::string("ab\0y", 4)), 1},  // texts end at a zero byte
      {DataValue(), DataValue(""), 0},
      {Array({}), Array({}), 1},
      {Array({}), Map({}), 0},
      {Array({DataValue(1), DataValue("a")}), Array({DataValue(1), DataValue("a")}), 1},
      {Array({DataValue(1)}), Array({DataValue(1), DataValue(2)}), 0},
      {Array({DataValue(1)}), Array({DataValue("1")}), 0},
      {Array({std::nullopt}), Array({std::nullopt}), 0},  // a hole is never equal, not even to a hole
      {Array({DataValue(1), std::nullopt}), Array({DataValue(1), DataValue()}), 0},
      {Array({DataValue()}), Array({DataValue()}), 1},
      {Array({Array({DataValue(1)})}), Array({Array({DataValue(1)})}), 1},
      {Array({Array({DataValue(1)})}), Array({Array({DataValue(2)})}), 0},
      {Map({}), Map({}), 1},
      {Map({{"r", DataValue(1)}, {"a", DataValue(2)}, {"k", DataValue(3)}}),
       Map({{"k", DataValue(3)}, {"a", DataValue(2)}, {"r", DataValue(1)}}), 1},
      {Map({{"k", DataValue(1)}}), Map({{"K", DataValue(1)}}), 0},
      {Map({{"k", DataValue(1)}}), Map({{"k", DataValue(2)}}), 0},
      {Map({{"k", DataValue(1)}}), Map({{"k", DataValue(1)}, {"m", DataValue(1)}}), 0},
      {Map({{"k", Map({{"x", DataValue()}})}}), Map({{"k", Map({{"x", DataValue()}})}}), 1},
  };
  // Each pair is tried both ways round, which catches a comparison that looks at one side alone,
  // as when {1} is a prefix of {1,2}.
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << Text(c.a) << " == " << Text(c.b);
    EXPECT_EQ(c.b == c.a, c.equal) << Text(c.b) << " == " << Text(c.a);
    EXPECT_EQ(c.a != c.b, !c.equal) << Text(c.a) << " != " << Text(c.b);
  }
}

}  // namespace
