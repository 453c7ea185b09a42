/*
 * Checks a single DataValue handle: what an empty value of each type looks like, which reads and
 * changes it accepts, and that copies sharing a representation change apart. Ints get a test of
 * their own because small ones live in the handle and wide ones on the heap. The last tests append
 * to texts, including a text's own characters, and compare the result with a std::string built
 * alongside.
 */
#include "values/data_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "builders.h"

namespace {

// The check is made at compile time; nothing runs here.
TEST(DataValue, HandleIsOnePointerWide) { static_assert(sizeof(DataValue) == sizeof(void*)); }

TEST(DataValue, DefaultIsVoid) {
  DataValue v;
  EXPECT_EQ(v.GetBasicType(), bt_void);
  EXPECT_EQ(v.IsTrue(), 0);
  EXPECT_EQ(v.GetDataType().TypeName(), "void");
  EXPECT_EQ(v.GetSize(), 0);
}

// An empty string or int counts as size 1, while void and empty containers count as 0. Asking for
// bt_dynamic gives a void value, and the element type passed for the array is dropped.
TEST(DataValue, EmptyValueOfEachType) {
  const DataType str = TypeOf(bt_string);
  const struct {
    DataType type;
    basic_type expected;
    int size;
  } cases[] = {
      {TypeOf(bt_void), bt_void, 0},     {TypeOf(bt_string), bt_string, 1}, {TypeOf(bt_int), bt_int, 1},
      {TypeOf(bt_dynamic), bt_void, 0},  {TypeOf(bt_array, &str), bt_array, 0}, {TypeOf(bt_map), bt_map, 0},
  };
  for (const auto& c : cases) {
    DataValue v(c.type);
    EXPECT_EQ(v.GetBasicType(), c.expected) << c.type.TypeName();
    EXPECT_EQ(v.GetSize(), c.size) << c.type.TypeName();
    EXPECT_EQ(v.GetDataType().SubType(), nullptr) << "the element type is not kept";
  }
  // Both outputs start with other contents, so a read that answers 1 without writing is caught.
  std::string text = "x";
  ASSERT_EQ(DataValue(TypeOf(bt_string)).RetrieveValue(text), 1);
  EXPECT_EQ(text, "");
  std::int64_t number = 7;
  ASSERT_EQ(DataValue(TypeOf(bt_int)).RetrieveValue(number), 1);
  EXPECT_EQ(number, 0);
}

// Numbers outside the enumeration are ignored, so the map set just before stays.
TEST(DataValue, SetBasicTypeAcceptsOnlyTypeNumbers) {
  DataValue v(5);
  v.SetBasicType(bt_dynamic);
  EXPECT_EQ(v.GetBasicType(), bt_void);
  v.SetBasicType(bt_map);
  EXPECT_EQ(v.GetBasicType(), bt_map);
  for (int t : {6, -1}) {
    v.SetBasicType(static_cast<basic_type>(t));
    EXPECT_EQ(v.GetBasicType(), bt_map) << t;
  }
}

TEST(DataValue, IsTrueOnlyForNonZeroInts) {
  EXPECT_EQ(DataValue(1).IsTrue(), 1);
  // The low 32 bits of 2^40 are zero, so a test of the truncated int would wrongly call it false.
  EXPECT_EQ(DataValue(std::int64_t{1} << 40).IsTrue(), 1);
  EXPECT_EQ(DataValue(0).IsTrue(), 0);
  EXPECT_EQ(DataValue("1").IsTrue(), 0);
  EXPECT_EQ(DataValue(TypeOf(bt_array)).IsTrue(), 0);
}

TEST(DataValue, RetrieveValueAnswersOnlyItsOwnType) {
  // 4294967297 is 2^32 + 1; reading it into an int keeps the low 32 bits, which are 1.
  const DataValue big(std::int64_t{4294967297});
  int low = 0;
  ASSERT_EQ(big.RetrieveValue(low), 1);
  EXPECT_EQ(low, 1);
  const DataValue negative(-3);
  std::int64_t wide = 0;
  ASSERT_EQ(negative.RetrieveValue(wide), 1);
  EXPECT_EQ(wide, -3) << "int is sign-extended";

  const DataValue text("abc");
  const char* p = nullptr;
  ASSERT_EQ(text.RetrieveValue(p), 1);
  EXPECT_STREQ(p, "abc");

  // A read of the wrong type answers 0 and leaves its output alone; wide still holds the -3 read
  // earlier.
  std::string s = "kept";
  int i = 9;
  EXPECT_EQ(big.RetrieveValue(s), 0);
  EXPECT_EQ(text.RetrieveValue(i), 0);
  EXPECT_EQ(text.RetrieveValue(wide), 0);
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(i, 9);
  EXPECT_EQ(wide, -3);
}

// Each of b and c starts on a's text and is then changed in a different way, by a new type and by
// assignment. Self-assignment must not drop the text it is about to keep.
TEST(DataValue, SharingCopiesChangeIndependently) {
  DataValue a("text");
  DataValue b = a;
  b.SetBasicType(bt_int);
  EXPECT_EQ(a.GetBasicType(), bt_string);
  DataValue c(a);
  c = DataValue(3);
  std::string s;
  ASSERT_EQ(a.RetrieveValue(s), 1);
  EXPECT_EQ(s, "text");
  a = a;
  ASSERT_EQ(a.RetrieveValue(s), 1);
  EXPECT_EQ(s, "text");
}

}  // namespace

namespace {

// Ints either side of the widest one a handle holds itself behave alike:
// stored, copied, compared, changed in place, cast and written out.
TEST(DataValue, IntsInTheHandleAndOnTheHeapAgree) {
  // INT64_MAX / 2 is 2^62 - 1 and INT64_MIN / 2 is -2^62, the ends of a signed 63-bit range. The
  // neighbour one step beyond each needs all 64 bits.
  const std::int64_t cases[] = {0,
                                -1,
                                1,
                                INT64_MAX / 2,
                                INT64_MAX / 2 + 1,
                                INT64_MIN / 2,
                                INT64_MIN / 2 - 1,
                                INT64_MAX,
                                INT64_MIN};
  for (const std::int64_t n : cases) {
    const DataValue v(n);
    std::int64_t out = 0;
    ASSERT_EQ(v.RetrieveValue(out), 1) << n;
    EXPECT_EQ(out, n);
    EXPECT_EQ(v.GetBasicType(), bt_int) << n;
    EXPECT_EQ(v.IsTrue(), n != 0 ? 1 : 0) << n;
    EXPECT_EQ(Text(v), std::to_string(n));
    int low = 0;
    ASSERT_EQ(v.RetrieveValue(low), 1);
    // The low half is taken through an unsigned type: INT64_MAX gives -1 and INT64_MIN gives 0.
    EXPECT_EQ(low, static_cast<int>(static_cast<std::uint32_t>(n))) << n;

    DataValue copy = v;
    EXPECT_EQ(copy == v, 1) << n;
    // Flipping the lowest bit gives a neighbouring number without overflow, even at INT64_MAX and
    // INT64_MIN.
    EXPECT_EQ(copy == DataValue(n ^ 1), 0) << n;
    DataValue moved = std::move(copy);
    EXPECT_EQ(moved == v, 1) << n;
    EXPECT_EQ(copy.GetBasicType(), bt_void) << "a moved-from value is void";

    DataValue text = v;
    // The refused null cast must leave an int behind, which the next cast turns into a string.
    ASSERT_EQ(text.Cast(nullptr), 0);
    const DataType string_type = TypeOf(bt_string);
    ASSERT_EQ(text.Cast(&string_type), 1) << n;
    EXPECT_EQ(Text(text), std::string("\"").append(std::to_string(n)).append("\""));
    EXPECT_EQ(Text(v), std::to_string(n)) << "the cast left the source alone";

    // Both slots start as copies of one value; overwriting slot 0 must leave slot 1 intact.
    DataValue array = Array({v, v});
    array.SetAt(0, DataValue("x"));
    DataValue element;
    ASSERT_EQ(array.GetValueAt(1, element), 1);
    EXPECT_EQ(element == v, 1) << n;
  }
}

TEST(DataValue, AppendTextChangesOnlyThisValue) {
  DataValue text("ab");
  const DataValue shared = text;
  // The length is explicit, so the zero byte is appended like any other: 2 + 3 gives 5 bytes.
  ASSERT_EQ(text.AppendText("c\0d", 3), 1);
  EXPECT_EQ(Text(shared), R"("ab")");
  std::string out;
  ASSERT_EQ(text.RetrieveValue(out), 1);
  EXPECT_EQ(out, std::string("abc\0d", 5));
  for (DataValue other : {DataValue(), DataValue(3), Array({DataValue(1)})}) {
    const std::string before = Text(other);
    EXPECT_EQ(other.AppendText("x", 1), 0);
    EXPECT_EQ(Text(other), before);
  }
}

// A text's characters live in its own block, which appends grow and move:
// each append keeps what was there, also when it appends the text's own
// characters, which move with the block.
TEST(DataValue, AppendsGrowTheTextWholeAlsoFromItself) {
  // The 2000 pieces make 8890 bytes, 6890 digits and 2000 commas; three doublings then bring the
  // text to 71120.
  DataValue text("");
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    const std::string piece = std::to_string(i) + ",";
    ASSERT_EQ(text.AppendText(piece.data(), piece.size()), 1);
    expected += piece;
  }
  std::string_view own;
  for (int i = 0; i < 3; ++i) {  // 2x, 4x, 8x: the last ones move the block
    // The view is read again in each round, since the previous append may have moved the block and
    // left the old view dangling.
    ASSERT_EQ(text.RetrieveValue(own), 1);
    ASSERT_EQ(text.AppendText(own.data(), own.size()), 1);
    expected += expected;
  }
  ASSERT_EQ(text.RetrieveValue(own), 1);
  // The text begins "0,1,2,3,", so offset 2 and length 5 append "1,2,3".
  ASSERT_EQ(text.AppendText(own.data() + 2, 5), 1) << "a piece from inside the text";
  expected += expected.substr(2, 5);
  std::string out;
  ASSERT_EQ(text.RetrieveValue(out), 1);
  EXPECT_EQ(out, expected);
  const char* chars = nullptr;
  ASSERT_EQ(text.RetrieveValue(chars), 1);
  EXPECT_EQ(chars[expected.size()], '\0') << "the characters end with a zero byte";
}

}  // namespace
