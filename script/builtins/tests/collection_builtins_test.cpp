/*
 * Calls the collection built-ins straight from their table, with no engine to fill in defaults or
 * cast arguments, so the cases also fix the answers to missing arguments and wrong types. The
 * sorting tests go further and hold SortValues to the exact arrangement that a plain recursive
 * quicksort produces, including the places of elements that compare equal. Random arrays cover
 * that arrangement, and a last test covers arrays too long for the plain recursion.
 */
#include <gtest/gtest.h>

#include <random>

#include "script/builtins/sort_array.h"
#include "script/builtins/tests/builtin_call.h"

namespace tovra {
namespace {

// Three void places before the 7 give it a size of 4 with one value, which separates functions
// that count places from those that skip voids.
const DataValue kOnlyAtThree = Array({std::nullopt, std::nullopt, std::nullopt, 7});
const DataValue kEmptyArray = Array({});
const DataValue kEmptyMap = Map({});

// "none" is a null result and differs from an empty array. Count answers 1 for a plain value, even
// an empty text, 0 for a void and none without an argument. GetKeys refuses a second argument with
// none, but gives an empty array for a value that is not a map. Concatenate needs two arrays: with
// a map or with one argument it gives an empty array, not the part it could read.
TEST(CollectionBuiltins, CountsKeysAndJoins) {
  CheckCalls({
      {"Count", {kOnlyAtThree}, "int 4"},
      {"Count", {Map({{"a", 1}, {"b", 2}})}, "int 2"},
      {"Count", {""}, "int 1"},
      {"Count", {5}, "int 1"},
      {"Count", {DataValue()}, "int 0"},
      {"Count", {}, "none"},
      {"GetKeys", {Map({{"k", 1}, {"m", "x"}})}, "array {\"k\",\"m\"}"},
      {"GetKeys", {kEmptyMap}, "array {}"},
      {"GetKeys", {kEmptyArray}, "array {}"},
      {"GetKeys", {kEmptyMap, kEmptyMap}, "none"},
      {"HasKey", {Map({{"Key", 1}}), "Key"}, "int 1"},
      {"HasKey", {Map({{"Key", 1}}), "key"}, "int 0"},
      {"HasKey", {Map({{"", 1}}), ""}, "int 1"},
      {"HasKey", {kEmptyArray, "Key"}, "int 0"},
      {"HasKey", {Map({{"Key", 1}})}, "int 0"},
      {"Concatenate", {kOnlyAtThree, kOnlyAtThree}, "array {7,7}"},
      {"Concatenate", {Array({1, std::nullopt, 2}), Array({"a"})}, "array {1,2,\"a\"}"},
      {"Concatenate", {kEmptyArray, kEmptyArray}, "array {}"},
      {"Concatenate", {Array({1}), kEmptyMap}, "array {}"},
      {"Concatenate", {Array({1})}, "array {}"},
  });
}

TEST(CollectionBuiltins, TypeTestsAndTextForm) {
  // The kinds stand in the same order as the tests below, so a 1 is due just where both indexes
  // match. The void comes last and matches no test.
  const DataValue kinds[] = {DataValue(""), DataValue(0), kEmptyArray, kEmptyMap, DataValue()};
  const char* const tests[] = {"IsString", "IsInt", "IsArray", "IsMap"};
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(Shown(CallBuiltin(tests[t], {kinds[k]})), t == k ? "int 1" : "int 0")
          << tests[t] << " " << k;
    EXPECT_EQ(Shown(CallBuiltin(tests[t], {})), "int 0") << tests[t];
  }
  // The quote in a"b is escaped twice: once by the built-in, as a\"b, and again when Text shows
  // the resulting string. EvaluateConstantExpression gives no value for a name, a leftover token,
  // an open parenthesis, an empty text or an argument that is not text.
  CheckCalls({
      {"ValueToStringExpression", {Array({1, std::nullopt, "a\"b"})}, "string \"{1,,\\\"a\\\\\\\"b\\\"}\""},
      {"ValueToStringExpression", {DataValue()}, "string \"\""},
      {"ValueToStringExpression", {}, "string \"\""},
      {"EvaluateConstantExpression", {"1 + 2 * 3"}, "int 7"},
      {"EvaluateConstantExpression", {"{1, \"a\" + \"b\"}"}, "array {1,\"ab\"}"},
      {"EvaluateConstantExpression", {"[\"k\" => -4]"}, "map [\"k\"=>-4]"},
      {"EvaluateConstantExpression", {"Name"}, "none"},
      {"EvaluateConstantExpression", {"1 2"}, "none"},
      {"EvaluateConstantExpression", {"(1"}, "none"},
      {"EvaluateConstantExpression", {""}, "none"},
      {"EvaluateConstantExpression", {3}, "none"},
  });
}

// Integers come before texts and texts before arrays; "R" turns the whole order round. Flag
// letters work in either case, and an unknown one such as x is passed over. Byte 0xE9 sorts after
// "z", so bytes compare as unsigned. The pair INT64_MAX and INT64_MIN would come out wrong if the
// comparison subtracted one from the other. Without the flags argument the result is an empty
// array.
TEST(SortArrayBuiltin, OrdersByTypeThenValue) {
  const DataValue mixed = Array({3, "b", 1, "a", kEmptyArray});
  CheckCalls({
      {"SortArray", {mixed, ""}, "array {1,3,\"a\",\"b\",{}}"},
      {"SortArray", {mixed, "R"}, "array {{},\"b\",\"a\",3,1}"},
      {"SortArray", {Array({"b", "A"}), "n"}, "array {\"A\",\"b\"}"},
      {"SortArray", {Array({"b", "A"}), ""}, "array {\"A\",\"b\"}"},
      {"SortArray", {Array({"b", "A"}), "xr"}, "array {\"b\",\"A\"}"},
      {"SortArray", {Array({"\xe9", "z", "Z"}), ""}, "array {\"Z\",\"z\",\"\\351\"}"},
      {"SortArray", {Array({5, std::nullopt, -2, std::nullopt}), ""}, "array {-2,5}"},
      {"SortArray", {Array({DataValue(INT64_MAX), DataValue(INT64_MIN), 0}), ""},
       "array {-9223372036854775808,0,9223372036854775807}"},
      {"SortArray", {kEmptyArray, ""}, "array {}"},
      {"SortArray", {Array({"x"}), "R"}, "array {\"x\"}"},
      {"SortArray", {Array({2, 1})}, "array {}"},
      {"SortArray", {kEmptyMap, ""}, "array {}"},
  });
  // The source stays as it was.
  DataValue source = Array({2, 1});
  CallBuiltin("SortArray", {source, ""});
  EXPECT_EQ(Text(source), "{2,1}");
}

// The quicksort that has always given the order of equal elements, written out
// plainly: recursion as deep as its ranges, quadratic on sorted input.
void ReferenceQuicksort(std::vector<DataValue>& a, int low, int high, bool no_case, bool descending) {
  // Negating the result swaps less and greater but keeps 0, so equal elements stay equal in
  // descending order.
  auto cmp = [&](const DataValue& x, const DataValue& y) {
    const int c = CompareForSort(x, y, no_case);
    return descending ? -c : c;
  };
  // The pivot is the greater of a[low] and the first element that differs from it. So at least one
  // element is below the pivot and one is not, which keeps both scans inside the range and both
  // parts non-empty. For {1,1,3,2} the pivot is 3; swapping 3 and 2 leaves {1,1,2} and {3}.
  DataValue pivot;
  bool found = false;
  for (int i = low + 1; i <= high && !found; ++i) {
    const int c = cmp(a[i], a[low]);
    if (c != 0) {
      pivot = c > 0 ? a[i] : a[low];
      found = true;
    }
  }
  // A range of one element, or of elements that all compare equal, keeps its arrangement; this
  // also ends the recursion.
  if (!found) return;
  int l = low, r = high;
  for (;;) {
    while (cmp(a[l], pivot) < 0) ++l;
    while (cmp(a[r], pivot) >= 0) --r;
    // The scans cannot stop on the same element, because it is either below the pivot or not. Once
    // they cross, l is the first index of the upper part.
    if (l > r) break;
    std::swap(a[l], a[r]);
  }
  if (l - 1 != low) ReferenceQuicksort(a, low, l - 1, no_case, descending);
  if (l != high) ReferenceQuicksort(a, l, high, no_case, descending);
}

// Elements that compare equal but differ: texts in two cases under "N", and
// arrays, maps and voids, which all compare equal.
TEST(SortArrayBuiltin, EqualElementsEndWhereTheQuicksortPutsThem) {
  // A fixed seed repeats the same arrays on each run, so a reported round can be reproduced.
  std::mt19937 random(11);
  const DataValue pool[] = {DataValue(1),   DataValue(2),  DataValue(-3), DataValue("a"),
                            DataValue("A"), DataValue("b"), DataValue("B"), DataValue("ab"),
                            Array({1}),     Array({2}),    Map({}),       DataValue()};
  for (int round = 0; round < 3000; ++round) {
    std::vector<DataValue> values(random() % 40);
    for (DataValue& v : values) v = pool[random() % std::size(pool)];
    // Some rounds start sorted or reversed, where the quicksort goes deepest.
    if (round % 3 != 0) {
      SortValues(values, false, round % 3 == 2);
    }
    // Bit 0 ignores case and bit 1 sorts descending, so the four values cover each combination.
    for (int flags = 0; flags < 4; ++flags) {
      const bool no_case = flags & 1, descending = flags & 2;
      std::vector<DataValue> expected = values, actual = values;
      if (expected.size() >= 2)
        ReferenceQuicksort(expected, 0, static_cast<int>(expected.size()) - 1, no_case, descending);
      SortValues(actual, no_case, descending);
      // The results are compared by type and text, not by the sort's own comparison, which would
      // call "a" and "A" the same under no_case and miss a swapped pair.
      std::string want, got;
      for (const DataValue& v : expected) want += v.GetDataType().TypeName() + ":" + Text(v) + " ";
      for (const DataValue& v : actual) got += v.GetDataType().TypeName() + ":" + Text(v) + " ";
      ASSERT_EQ(got, want) << "round " << round << " flags " << flags;
    }
  }
}

// Texts that compare equal up to a zero byte but differ after it are two
// values, so their arrangement is the quicksort's too.
TEST(SortArrayBuiltin, TextsEqualUpToAZeroByteEndWhereTheQuicksortPutsThem) {
  using namespace std::string_literals;
  std::mt19937 random(5);
  // The s suffix keeps the bytes after the zero; a plain literal would end there and make the
  // first two texts the same.
  const DataValue pool[] = {DataValue("a\0x"s), DataValue("a\0y"s), DataValue("a"), DataValue("b"), DataValue(1)};
  // Joins the full bytes of each string, including those after a zero, so that texts the sort
  // holds equal still show their places. Other values go in by their text form.
  auto bytes = [](const std::vector<DataValue>& values) {
    std::string out;
    for (const DataValue& v : values) {
      std::string text;
      out += v.RetrieveValue(text) && v.GetBasicType() == bt_string ? text : Text(v);
      out += '|';
    }
    return out;
  };
  for (int round = 0; round < 500; ++round) {
    std::vector<DataValue> values(2 + random() % 20);
    for (DataValue& v : values) v = pool[random() % std::size(pool)];
    for (bool descending : {false, true}) {
      std::vector<DataValue> expected = values, actual = values;
      ReferenceQuicksort(expected, 0, static_cast<int>(expected.size()) - 1, false, descending);
      SortValues(actual, false, descending);
      ASSERT_EQ(bytes(actual), bytes(expected)) << "round " << round;
    }
  }
}

TEST(SortArrayBuiltin, LongSortedAndReversedArraysSortWithoutDeepRecursion) {
  // Far deeper than any thread's stack would allow the plain quicksort.
  constexpr int kLength = 200000;
  for (bool reversed : {false, true}) {
    DataValue source = Array({});
    // Gives 0 up to 199999, or 200000 down to 1. On either one the plain quicksort splits off a
    // single element per level, so it would recurse about 200000 deep.
    for (int i = 0; i < kLength; ++i) source.Add(reversed ? kLength - i : i);
    const std::optional<DataValue> sorted = CallBuiltin("SortArray", {source, ""});
    ASSERT_TRUE(sorted);
    ASSERT_EQ(sorted->GetSize(), kLength);
    DataValue element;
    std::int64_t previous = INT64_MIN, value = 0;
    for (int i = 0; i < kLength; ++i) {
      ASSERT_TRUE(sorted->GetValueAt(i, element) && element.RetrieveValue(value));
      // Strictly rising values together with the unchanged length show that no element was
      // repeated in place of another.
      ASSERT_LT(previous, value) << i;
      previous = value;
    }
  }
}

}  // namespace
}  // namespace tovra
