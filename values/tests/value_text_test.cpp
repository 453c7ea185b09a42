/*
 * Checks the script text that values turn into, through both the std::string function and the C
 * function that hands out a malloc'ed buffer. Tables pair an input with its exact expected text,
 * so separators, holes, walk order and escapes are all compared byte for byte. Empty text is where
 * the two functions part: one returns an empty string, the other a null pointer.
 */
#include "values/value_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "builders.h"

namespace {

// A comma goes before every slot but the first, even when that slot is a hole, so two slots ending
// in a hole give {1,}. Maps follow bucket order, not insertion order: "k" hashes to 107, bucket
// 107 % 17 = 5, and "m" to 109, bucket 7.
TEST(ValueText, TextFormOfEachKindOfValue) {
  const struct {
    DataValue value;
    const char* text;
  } cases[] = {
      {DataValue(), ""},
      {DataValue(-5), "-5"},
      {DataValue(0), "0"},
      {DataValue(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {DataValue(""), R"("")"},
      {DataValue(TypeOf(bt_array)), "{}"},
      {DataValue(TypeOf(bt_map)), "[]"},
      {Array({DataValue(1), std::nullopt, DataValue("a")}), R"({1,,"a"})"},
      {Array({DataValue(1), std::nullopt}), "{1,}"},
      {Array({std::nullopt, DataValue(2)}), "{,2}"},
      {Array({DataValue(1), DataValue(), DataValue(3)}), "{1,,3}"},  // void writes as a hole
      {Array({Array({DataValue(1), DataValue(2)}), Map({{"k", DataValue("v")}})}), R"({{1,2},["k"=>"v"]})"},
      // "k" walks before "m"
      {Map({{"m", DataValue("x")}, {"k", DataValue(1)}}), R"(["k"=>1,"m"=>"x"])"},
      {Map({{"k", DataValue()}}), R"(["k"=>])"},
      {Map({{"k", Array({})}, {"m", Map({})}}), R"(["k"=>{},"m"=>[]])"},
      {Map({{"a\"b", DataValue(1)}}), R"(["a\"b"=>1])"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.value), c.text);
}

// Stored texts hold this form, so it stays, although the tokenizer reads it
// back as -9223372036854775807.
TEST(ValueText, MostNegativeIntIsWrittenWithItsFullMagnitude) {
  EXPECT_EQ(Text(DataValue(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
}

// Bytes outside 0x20 to 0x7E that have no letter escape become a backslash and three octal digits:
// 0xE9 is 233 = 3*64 + 5*8 + 1, hence \351.
TEST(ValueText, QuotingEscapesEveryByteThatIsNotPlainText) {
  const struct {
    std::string bytes;
    const char* quoted;
  } cases[] = {
      {"a\"b", R"("a\"b")"},
      {"it's", R"("it\'s")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\t\n\v\f\r", R"("\a\b\t\n\v\f\r")"},
      {"\x01", R"("\001")"},
      {"\x1f", R"("\037")"},
      {"\x1b[", R"("\033[")"},
      {" ~", R"(" ~")"},
      {"\x7f", R"("\177")"},
      {"caf\xe9", R"("caf\351")"},
      {"\xff", R"("\377")"},
      {std::string("ab\0cd", 5), R"("ab")"},  // texts end at their first zero byte
  };
  for (const auto& c : cases) EXPECT_EQ(Text(DataValue(c.bytes)), c.quoted) << c.bytes;
}

TEST(ValueText, NullPointerHasAnEmptyTextForm) { EXPECT_EQ(DataValueToStringExpression(nullptr), ""); }

// An empty string value still gets a buffer, since its two quotes make the text non-empty.
TEST(ValueText, CBufferIsNullForAnEmptyTextForm) {
  const DataValue none;
  EXPECT_EQ(QSDataValueToString(nullptr), nullptr);
  EXPECT_EQ(QSDataValueToString(&none), nullptr);

  const struct {
    DataValue value;
    const char* text;
  } cases[] = {
      {DataValue(""), R"("")"},
      {Array({DataValue(1), std::nullopt}), "{1,}"},
  };
  for (const auto& c : cases) {
    char* buffer = QSDataValueToString(&c.value);
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, c.text);
    std::free(buffer);
  }
}

}  // namespace
