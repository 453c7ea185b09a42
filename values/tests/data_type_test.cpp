#include "values/DataType.h"

#include <gtest/gtest.h>

#include "values/ZQScriptDataVersion.h"

namespace {

DataType Of(basic_type t, const DataType* element = nullptr) {
  DataType type;
  EXPECT_EQ(type.SetType(t, element), 1);
  return type;
}

TEST(DataType, DefaultIsVoidWithoutElement) {
  DataType type;
  EXPECT_EQ(type.GetBasicType(), bt_void);
  EXPECT_EQ(type.SubType(), nullptr);
  EXPECT_EQ(type.TypeName(), "void");
}

TEST(DataType, NamesFollowTheElementChain) {
  const DataType str = Of(bt_string);
  const DataType mapOfString = Of(bt_map, &str);
  const struct {
    DataType type;
    const char* name;
  } cases[] = {
      {Of(bt_void), "void"},
      {Of(bt_string), "string"},
      {Of(bt_int), "int"},
      {Of(bt_dynamic), "dynamic"},
      {Of(bt_array), "array"},
      {Of(bt_map), "map"},
      {Of(bt_array, &str), "array of string"},
      {Of(bt_array, &mapOfString), "array of map of string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.type.TypeName(), c.name);
}

TEST(DataType, SetTypeRefusesBadNumbersAndElementsOfScalars) {
  const DataType str = Of(bt_string);
  DataType type = Of(bt_array, &str);
  for (int t : {-1, 6, 9}) EXPECT_EQ(type.SetType(static_cast<basic_type>(t), nullptr), 0) << t;
  for (basic_type t : {bt_void, bt_string, bt_int, bt_dynamic}) EXPECT_EQ(type.SetType(t, &str), 0) << t;
  EXPECT_EQ(type.TypeName(), "array of string");
}

TEST(DataType, UnknownNumberIsNamedAsSuch) {
  // Only a copied layout can carry such a number; the name must still be safe.
  DataType type;
  ASSERT_EQ(type.SetType(bt_map, nullptr), 1);
  static_assert(sizeof(DataType) >= sizeof(basic_type));
  *reinterpret_cast<basic_type*>(&type) = static_cast<basic_type>(9);
  EXPECT_EQ(type.TypeName(), "Unknown type");
}

TEST(DataType, CopiesAreDeepAndIndependent) {
  const DataType str = Of(bt_string);
  const DataType inner = Of(bt_map, &str);
  DataType a = Of(bt_array, &inner);
  DataType b = a;
  ASSERT_NE(b.SubType(), a.SubType());
  a.SetType(bt_int, nullptr);
  EXPECT_EQ(b.TypeName(), "array of map of string");
  a = b;
  EXPECT_EQ(a.TypeName(), "array of map of string");
  a = a;
  EXPECT_EQ(a.TypeName(), "array of map of string");
}

TEST(DataType, AssigningAnElementOfItsOwnChainKeepsTheSource) {
  const DataType str = Of(bt_string);
  const DataType inner = Of(bt_map, &str);
  DataType type = Of(bt_array, &inner);
  type = *type.SubType();
  EXPECT_EQ(type.TypeName(), "map of string");
}

TEST(DataType, ValueLayoutVersionIsFour) { EXPECT_EQ(ZQScriptDataVersion(), 4); }

}  // namespace
