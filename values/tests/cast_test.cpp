/*
 * Runs DataValue::Cast over a table of target types and values; the cast converts a value in place
 * and answers 1 or 0. Each row is judged by that answer and by the value's text afterwards,
 * because a refused cast of a container can still have changed part of it. The tests after the
 * table cover a null type and values whose representation is shared with another handle.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "builders.h"

namespace {

// By these rows an int becomes a string but a string does not become an int, and void accepts only
// void. A container must match the target in kind; its element type is then applied level by
// level, and holes are passed over and stay holes.
TEST(Cast, ConvertsOnlyWhereTheLanguageConverts) {
  const DataType str = TypeOf(bt_string);
  const DataType integer = TypeOf(bt_int);
  const DataType arrayOfString = TypeOf(bt_array, &str);
  const DataType arrayOfArrayOfString = TypeOf(bt_array, &arrayOfString);
  const DataType mapOfString = TypeOf(bt_map, &str);
  const DataType arrayOfInt = TypeOf(bt_array, &integer);

  const struct {
    DataType type;
    DataValue value;
    int result;
    const char* after;
  } cases[] = {
      {TypeOf(bt_void), DataValue(), 1, ""},
      {TypeOf(bt_void), DataValue(0), 0, "0"},
      {str, DataValue("s"), 1, R"("s")"},
      {str, DataValue(-42), 1, R"("-42")"},
      {str, DataValue(std::numeric_limits<std::int64_t>::min()), 1, R"("-9223372036854775808")"},
      {str, DataValue(), 0, ""},
      {str, Array({DataValue(1)}), 0, "{1}"},
      {str, Map({}), 0, "[]"},
      {integer, DataValue(3), 1, "3"},
      {integer, DataValue("42"), 0, R"("42")"},
      {integer, DataValue(), 0, ""},
      {TypeOf(bt_dynamic), Map({{"k", DataValue(1)}}), 1, R"(["k"=>1])"},
      {TypeOf(bt_dynamic), DataValue(), 1, ""},
      {TypeOf(bt_array), Array({DataValue(1), DataValue("x")}), 1, R"({1,"x"})"},
      {TypeOf(bt_array), Map({}), 0, "[]"},
      {arrayOfString, Array({DataValue(1), std::nullopt, DataValue(2)}), 1, R"({"1",,"2"})"},
      // Elements converted before the failing one stay converted.
      {arrayOfString, Array({DataValue(1), Array({DataValue(2)}), DataValue(3)}), 0, R"({"1",{2},3})"},
      {arrayOfString, DataValue("s"), 0, R"("s")"},
      {arrayOfInt, Array({DataValue(1), DataValue("2")}), 0, R"({1,"2"})"},
      {arrayOfArrayOfString, Array({Array({DataValue(1)}), Array({std::nullopt, DataValue(2)})}), 1,
       R"({{"1"},{,"2"}})"},
      {TypeOf(bt_map), Map({{"k", DataValue(1)}}), 1, R"(["k"=>1])"},
      {TypeOf(bt_map), Array({}), 0, "{}"},
      {mapOfString, Map({{"k", DataValue(1)}, {"m", DataValue("x")}}), 1, R"(["k"=>"1","m"=>"x"])"},
      // Walk order: "k" (bucket 5) fails before "m" (bucket 7) is reached.
      {mapOfString, Map({{"m", DataValue(2)}, {"k", Map({})}}), 0, R"(["k"=>[],"m"=>2])"},
      {UnknownType(9), DataValue(1), 0, "1"},
  };
  // Cast changes the value it is called on, so the loop takes a copy of each const row.
  for (auto c : cases) {
    EXPECT_EQ(c.value.Cast(&c.type), c.result) << c.type.TypeName() << " " << Text(c.value);
    EXPECT_EQ(Text(c.value), c.after) << c.type.TypeName();
  }
}

TEST(Cast, NullTypeIsRefused) {
  DataValue value(5);
  EXPECT_EQ(value.Cast(nullptr), 0);
  EXPECT_EQ(Text(value), "5");
}

// The first cast fails because the int 1 is not an array. In the second, two levels are shared:
// splitting the outer array alone would still leave both handles on the same inner {2}, so that
// one needs its own copy before 2 becomes "2".
TEST(Cast, ConvertingASharedArrayLeavesTheOtherHandleAlone) {
  const DataType str = TypeOf(bt_string);
  const DataType arrayOfString = TypeOf(bt_array, &str);
  const DataType arrayOfArrayOfString = TypeOf(bt_array, &arrayOfString);
  const DataValue original = Array({DataValue(1), Array({DataValue(2)})});
  DataValue cast = original;
  EXPECT_EQ(cast.Cast(&arrayOfArrayOfString), 0);
  DataValue nested = Array({Array({DataValue(2)})});
  DataValue sharedInner = nested;
  ASSERT_EQ(nested.Cast(&arrayOfArrayOfString), 1);
  EXPECT_EQ(Text(original), "{1,{2}}");
  EXPECT_EQ(Text(sharedInner), "{{2}}");
  EXPECT_EQ(Text(nested), R"({{"2"}})");
}

}  // namespace
