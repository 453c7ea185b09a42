/*
 * Checks the array members of DataValue: growth, holes, refused indexes, appending, removal and
 * adding texts in batches. Most cases build a value with the builders' helpers, call a member and
 * compare the Text rendering, where a hole shows as nothing between commas, as in {1,,3}.
 * Comparing the whole rendering also shows that a refused call changed nothing. The growth case
 * limits its own address space, so it runs in a child process.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "builders.h"

namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Runs in a child process: answers 0 when growing to INT_MAX slots in 2 GB of
// address space is refused and leaves the array as it was.
[[noreturn]] void GrowPastTheAddressSpace() {
  // 2L << 30 is 2^31 bytes, set as both the soft and the hard limit. It binds the whole process,
  // which is why this must not run in the test process itself.
  const rlimit limit{2L << 30, 2L << 30};
  setrlimit(RLIMIT_AS, &limit);
  DataValue array = Array({DataValue(1)});
  // Index INT_MAX - 1 asks for INT_MAX slots, the largest count that passes the overflow check in
  // SetAt, so the refusal has to come from GrowTo.
  const bool refused = array.SetAt(INT_MAX - 1, DataValue(2)) == 0;
  std::exit(refused && Text(array) == "{1}" ? 0 : 1);
}
#endif

// Grows an empty array to six slots in one step, then fills a hole and replaces an element,
// neither of which may change the size.
TEST(Array, SetAtPastTheEndGrowsWithHoles) {
  DataValue array(TypeOf(bt_array));
  ASSERT_EQ(array.SetAt(5, DataValue(7)), 1);
  EXPECT_EQ(array.GetSize(), 6);
  // Starts with a text so that a read of a hole that wrote to out would show.
  DataValue out("untouched");
  EXPECT_EQ(array.GetValueAt(3, out), 0);
  EXPECT_EQ(Text(out), R"("untouched")");
  EXPECT_EQ(Text(array), "{,,,,,7}");
  ASSERT_EQ(array.SetAt(1, DataValue("b")), 1);
  ASSERT_EQ(array.SetAt(5, DataValue(8)), 1);
  EXPECT_EQ(Text(array), R"({,"b",,,,8})");
}

TEST(Array, IndexesThatAddressNoValueAreRefused) {
  DataValue array = Array({DataValue(1), std::nullopt, DataValue(3)});
  DataValue out;
  DataValue* element = nullptr;
  // One index for each kind of refusal: below zero, a hole, just past the end (the size is 3) and
  // the far extreme.
  for (int index : {-1, 1, 3, INT_MAX}) {
    EXPECT_EQ(array.GetValueAt(index, out), 0) << index;
    EXPECT_EQ(array.ElementAt(index, &element), 0) << index;
  }
  EXPECT_EQ(array.SetAt(-1, DataValue(9)), 0);
  EXPECT_EQ(array.SetAt(INT_MAX, DataValue(9)), 0) << "INT_MAX + 1 slots do not fit an int size";
  // RemoveAt answers nothing, so the rendering below is the only evidence that these calls did
  // nothing.
  array.RemoveAt(-1);
  array.RemoveAt(3);
  EXPECT_EQ(Text(array), "{1,,3}");
}

TEST(Array, GrowthThatCannotBeAllocatedIsRefused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer allocators abort instead of failing an allocation";
#else
  // The statement runs in a child that must exit with 0; the empty pattern accepts whatever it
  // prints to stderr.
  EXPECT_EXIT(GrowPastTheAddressSpace(), testing::ExitedWithCode(0), "");
#endif
}

TEST(Array, RemoveAtLeavesAHoleAndShrinksOnlyAtTheEnd) {
  const struct {
    DataValue array;
    int index;
    const char* after;
  } cases[] = {
      {Array({DataValue(1), std::nullopt, DataValue(3)}), 2, "{1,}"},
      {Array({DataValue(1), DataValue(2)}), 0, "{,2}"},
      {Array({DataValue(1), DataValue(2), DataValue(3)}), 1, "{1,,3}"},
      {Array({DataValue(1)}), 0, "{}"},
  };
  // Taken by copy because the cases are const and RemoveAt changes the value.
  for (auto c : cases) {
    c.array.RemoveAt(c.index);
    EXPECT_EQ(Text(c.array), c.after) << c.index;
  }
  DataValue last = Array({DataValue(1), std::nullopt, DataValue(3)});
  last.RemoveAt(2);
  EXPECT_EQ(last.GetSize(), 2) << "only the removed slot goes, the hole before it stays";
}

TEST(Array, AddAppendsAndAnswersTheIndex) {
  DataValue array(TypeOf(bt_array));
  EXPECT_EQ(array.Add(DataValue("a")), 0);
  // Index 2 in an array of one leaves a hole at 1 and makes the size 3, so the next Add must
  // answer 3 instead of filling the hole.
  array.SetAt(2, DataValue("c"));
  EXPECT_EQ(array.Add(DataValue("d")), 3);
  EXPECT_EQ(Text(array), R"({"a",,"c","d"})");
}

// A map is among the values because it is a container too, yet members taking an int index must
// refuse it.
TEST(Array, ContainerMembersLeaveOtherTypesAlone) {
  for (DataValue value : {DataValue("s"), DataValue(4), DataValue(), Map({{"k", DataValue(1)}})}) {
    const std::string before = Text(value);
    DataValue* element = nullptr;
    EXPECT_EQ(value.Add(DataValue(1)), 0);
    EXPECT_EQ(value.SetAt(0, DataValue(1)), 0);
    EXPECT_EQ(value.ElementAt(0, &element), 0);
    value.RemoveAt(0);
    EXPECT_EQ(Text(value), before);
  }
}

// A nested array is extended through the pointer, and an int is replaced by a text, so both
// changing and replacing an element must reach the parent.
TEST(Array, ElementAtChangesTheElementInPlace) {
  DataValue array = Array({DataValue(1), Array({DataValue(2)})});
  DataValue* element = nullptr;
  ASSERT_EQ(array.ElementAt(1, &element), 1);
  element->Add(DataValue(3));
  ASSERT_EQ(array.ElementAt(0, &element), 1);
  *element = DataValue("one");
  EXPECT_EQ(Text(array), R"({"one",{2,3}})");
}

// An empty text and a zero still count as one value; only void has size 0.
TEST(Array, GetSizeCountsHoles) {
  EXPECT_EQ(Array({std::nullopt, std::nullopt}).GetSize(), 2);
  EXPECT_EQ(DataValue("").GetSize(), 1);
  EXPECT_EQ(DataValue(0).GetSize(), 1);
  EXPECT_EQ(DataValue().GetSize(), 0);
}

TEST(Array, RemoveAllEmptiesArraysAndMapsOnly) {
  const struct {
    DataValue value;
    const char* after;
  } cases[] = {
      {Array({DataValue(1), std::nullopt, DataValue(3)}), "{}"},
      {Map({{"a", DataValue(1)}, {"b", DataValue(2)}}), "[]"},
      {DataValue("s"), R"("s")"},
      {DataValue(2), "2"},
  };
  for (auto c : cases) {
    c.value.RemoveAll();
    EXPECT_EQ(Text(c.value), c.after);
  }
  DataValue array = Array({DataValue(1)});
  array.RemoveAll();
  EXPECT_EQ(array.Add(DataValue(5)), 0) << "an emptied array grows again from index 0";
}

// Texts added together: short ones share blocks, long ones have their own.
// Every piece outlives its array and the other pieces of its block, and a
// change to one (which moves it to a block of its own) reaches no other.
TEST(Array, TextsAddedTogetherLiveAndChangeEachOnItsOwn) {
  // The lengths mix both kinds of block: piece 3 is "ddd", piece 4 is "eeee", piece 7 has 307
  // characters, and piece 35 is empty because the test for five comes first.
  std::vector<std::string> pieces;
  for (int i = 0; i < 150; ++i) {
    // Empty texts, short ones, and every seventh one past the shared size.
    pieces.push_back(i % 5 == 0 ? std::string() : std::string(i % 7 == 0 ? 300 + i : i % 13, 'a' + i % 26));
  }
  const std::vector<std::string_view> views(pieces.begin(), pieces.end());
  DataValue array(TypeOf(bt_array));
  // A lone short text gets a block of its own, since sharing starts at two.
  ASSERT_EQ(array.AddTexts(views.data(), 1), 1) << "a batch of one";
  // The other 149 texts go in as batches of 64, 64 and 21, so pieces 1 to 64 are made together.
  ASSERT_EQ(array.AddTexts(views.data() + 1, static_cast<int>(views.size()) - 1), 1);
  ASSERT_EQ(array.GetSize(), static_cast<int>(pieces.size()));

  std::vector<DataValue> kept;  // every third piece, beyond the array's life
  for (int i = 0; i < array.GetSize(); ++i) {
    DataValue element;
    ASSERT_EQ(array.GetValueAt(i, element), 1);
    std::string text;
    ASSERT_EQ(element.RetrieveValue(text), 1);
    EXPECT_EQ(text, pieces[i]) << i;
    if (i % 3 == 0) kept.push_back(element);
  }
  DataValue changed;
  ASSERT_EQ(array.GetValueAt(4, changed), 1);
  const DataValue neighbour = kept[1];  // piece 3, from the same block
  // Drops the array's hold on its elements, leaving the pieces to the handles in kept, changed and
  // neighbour.
  array = DataValue();
  // A text in a shared block has no spare room, so appending to piece 4 has to move it, while
  // piece 3 beside it must stay intact.
  ASSERT_EQ(changed.AppendText("xyz", 3), 1);
  EXPECT_EQ(Text(changed), "\"" + pieces[4] + "xyz\"");
  EXPECT_EQ(Text(neighbour), "\"" + pieces[3] + "\"");
  for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(Text(kept[k]), "\"" + pieces[3 * k] + "\"") << k;

  DataValue notArray(5);
  EXPECT_EQ(notArray.AddTexts(views.data(), 2), 0);
  EXPECT_EQ(Text(notArray), "5");
}

}  // namespace
