/*
 * Checks DataType as a type number with an optional chain of element types. TypeName spells the
 * chain out, so most tests compare names to see whether a whole chain survived a refused change, a
 * copy or an assignment. A last test pins the version number of the value layout.
 */
#include "values/data_type.h"

#include <gtest/gtest.h>

#include "values/zqscript_data_version.h"
#include "builders.h"

namespace {

TEST(DataType, DefaultIsVoidWithoutElement) {
  DataType type;
  EXPECT_EQ(type.GetBasicType(), bt_void);
  EXPECT_EQ(type.SubType(), nullptr);
  EXPECT_EQ(type.TypeName(), "void");
}

TEST(DataType, NamesFollowTheElementChain) {
  const DataType str = TypeOf(bt_string);
  const DataType mapOfString = TypeOf(bt_map, &str);
  const struct {
    DataType type;
    const char* name;
  } cases[] = {
      {TypeOf(bt_void), "void"},
      {TypeOf(bt_string), "string"},
      {TypeOf(bt_int), "int"},
      {TypeOf(bt_dynamic), "dynamic"},
      {TypeOf(bt_array), "array"},
      {TypeOf(bt_map), "map"},
      {TypeOf(bt_array, &str), "array of string"},
      {TypeOf(bt_array, &mapOfString), "array of map of string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.type.TypeName(), c.name);
}

// A refused SetType must leave the number and the element as they were, so the name is checked
// once after all refusals.
TEST(DataType, SetTypeRefusesBadNumbersAndElementsOfScalars) {
  const DataType str = TypeOf(bt_string);
  DataType type = TypeOf(bt_array, &str);
  for (int t : {-1, 6, 9}) EXPECT_EQ(type.SetType(static_cast<basic_type>(t), nullptr), 0) << t;
  for (basic_type t : {bt_void, bt_string, bt_int, bt_dynamic}) EXPECT_EQ(type.SetType(t, &str), 0) << t;
  EXPECT_EQ(type.TypeName(), "array of string");
}

TEST(DataType, UnknownNumberIsNamedAsSuch) { EXPECT_EQ(UnknownType(9).TypeName(), "Unknown type"); }

// The differing SubType pointers show that the element was copied, not shared. Setting a to int
// drops its chain, and b must still have its own.
TEST(DataType, CopiesAreDeepAndIndependent) {
  const DataType str = TypeOf(bt_string);
  const DataType inner = TypeOf(bt_map, &str);
  DataType a = TypeOf(bt_array, &inner);
  DataType b = a;
  ASSERT_NE(b.SubType(), a.SubType());
  a.SetType(bt_int, nullptr);
  EXPECT_EQ(b.TypeName(), "array of map of string");
  a = b;
  EXPECT_EQ(a.TypeName(), "array of map of string");
  a = a;
  EXPECT_EQ(a.TypeName(), "array of map of string");
}

// The source lies in the chain that the assignment replaces, so it has to be copied before that
// chain is released.
TEST(DataType, AssigningAnElementOfItsOwnChainKeepsTheSource) {
  const DataType str = TypeOf(bt_string);
  const DataType inner = TypeOf(bt_map, &str);
  DataType type = TypeOf(bt_array, &inner);
  type = *type.SubType();
  EXPECT_EQ(type.TypeName(), "map of string");
}

TEST(DataType, ValueLayoutVersionIsSeven) { EXPECT_EQ(ZQScriptDataVersion(), 7); }

}  // namespace
