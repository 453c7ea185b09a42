// Copy on write: a change through one handle never reaches another handle
// that shared the representation, at any depth.
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <string>
#include <thread>

#include "builders.h"

namespace {

// The pointer leads into the container's own representation. ElementAt therefore has to split a
// shared container before handing it out, since a later write through the pointer gives the
// container no chance to do so.
DataValue* Element(DataValue& container, int index) {
  DataValue* element = nullptr;
  EXPECT_EQ(container.ElementAt(index, &element), 1);
  return element;
}

DataValue* Element(DataValue& container, const char* key) {
  DataValue* element = nullptr;
  EXPECT_EQ(container.ElementAt(key, &element), 1);
  return element;
}

// Each row changes one handle while others still hold the same representation. The nested {2} and
// {1} are there because splitting the outer container copies handles to the same inner arrays,
// which must split in turn when changed. Several rows also fix the result itself: RemoveAt(0)
// leaves a hole while removing the last element shrinks the array, and SetAt(4) on three elements
// leaves slot 3 a hole.
TEST(Sharing, EveryChangingMemberLeavesTheOtherHandleAlone) {
  const DataType str = TypeOf(bt_string);
  const DataType arrayOfString = TypeOf(bt_array, &str);
  const DataType arrayOfArrayOfString = TypeOf(bt_array, &arrayOfString);
  const DataType mapOfString = TypeOf(bt_map, &str);
  const DataValue array = Array({DataValue(1), Array({DataValue(2)}), DataValue("s")});
  const DataValue map = Map({{"k", Array({DataValue(1)})}, {"m", DataValue(2)}});

  const struct {
    const char* change;
    DataValue start;
    std::function<void(DataValue&)> apply;
    const char* after;
  } cases[] = {
      {"SetAt", array, [&](DataValue& v) { v.SetAt(0, DataValue(9)); }, R"({9,{2},"s"})"},
      {"SetAt past the end", array, [&](DataValue& v) { v.SetAt(4, DataValue(9)); }, R"({1,{2},"s",,9})"},
      {"Add", array, [&](DataValue& v) { v.Add(DataValue(9)); }, R"({1,{2},"s",9})"},
      {"RemoveAt", array, [&](DataValue& v) { v.RemoveAt(0); }, R"({,{2},"s"})"},
      {"RemoveAt last", array, [&](DataValue& v) { v.RemoveAt(2); }, "{1,{2}}"},
      {"RemoveAll", array, [&](DataValue& v) { v.RemoveAll(); }, "{}"},
      {"ElementAt, assign", array, [&](DataValue& v) { *Element(v, 0) = DataValue(7); }, R"({7,{2},"s"})"},
      {"ElementAt, Add", array, [&](DataValue& v) { Element(v, 1)->Add(DataValue(3)); }, R"({1,{2,3},"s"})"},
      {"ElementAt, SetAt", array, [&](DataValue& v) { Element(v, 1)->SetAt(0, DataValue(5)); }, R"({1,{5},"s"})"},
      {"ElementAt, Cast", array, [&](DataValue& v) { Element(v, 1)->Cast(&arrayOfString); }, R"({1,{"2"},"s"})"},
      {"Cast", array, [&](DataValue& v) { v.Cast(&arrayOfString); }, R"({"1",{2},"s"})"},
      {"nested Cast", Array({Array({DataValue(2)})}), [&](DataValue& v) { v.Cast(&arrayOfArrayOfString); },
       R"({{"2"}})"},
      {"SetBasicType", array, [&](DataValue& v) { v.SetBasicType(bt_int); }, "0"},
      {"Localize, then SetAt", array, [&](DataValue& v) { v.Localize(); v.SetAt(0, DataValue(8)); },
       R"({8,{2},"s"})"},
      {"map SetAt", map, [&](DataValue& v) { v.SetAt("m", DataValue(3)); }, R"(["k"=>{1},"m"=>3])"},
      {"map SetAt new key", map, [&](DataValue& v) { v.SetAt("A", DataValue(3)); }, R"(["k"=>{1},"m"=>2,"A"=>3])"},
      {"RemoveKey", map, [&](DataValue& v) { v.RemoveKey("k"); }, R"(["m"=>2])"},
      {"map RemoveAll", map, [&](DataValue& v) { v.RemoveAll(); }, "[]"},
      {"map ElementAt, Add", map, [&](DataValue& v) { Element(v, "k")->Add(DataValue(4)); },
       R"(["k"=>{1,4},"m"=>2])"},
      {"map ElementAt, assign", map, [&](DataValue& v) { *Element(v, "m") = DataValue("x"); },
       R"(["k"=>{1},"m"=>"x"])"},
      {"map Cast", Map({{"k", DataValue(1)}}), [&](DataValue& v) { v.Cast(&mapOfString); }, R"(["k"=>"1"])"},
      {"string Cast", DataValue(-42), [&](DataValue& v) { v.Cast(&str); }, R"("-42")"},
  };
  // The row's start, other and changed share one representation when apply runs, and the two left
  // alone are both checked. The text from before is taken first, so damage to the shared contents
  // cannot slip into the expectation.
  for (const auto& c : cases) {
    const DataValue other = c.start;
    const std::string before = Text(other);
    DataValue changed = c.start;
    c.apply(changed);
    EXPECT_EQ(Text(changed), c.after) << c.change;
    EXPECT_EQ(Text(other), before) << c.change;
    EXPECT_EQ(Text(c.start), before) << c.change;
  }
}

// Storing shares the representation at that moment; it does not tie the two handles together. A
// later Add to either side, or to a value read back out, has to split first.
TEST(Sharing, StoredElementsAreSharedNotLinked) {
  DataValue inner = Array({DataValue(1)});
  DataValue outer(TypeOf(bt_array));
  outer.SetAt(0, inner);
  outer.SetAt("ignored", inner);  // not a map: refused, nothing shared
  inner.Add(DataValue(2));
  EXPECT_EQ(Text(outer), "{{1}}");
  Element(outer, 0)->Add(DataValue(3));
  EXPECT_EQ(Text(inner), "{1,2}");
  EXPECT_EQ(Text(outer), "{{1,3}}");

  DataValue out;
  ASSERT_EQ(outer.GetValueAt(0, out), 1);
  out.Add(DataValue(4));
  EXPECT_EQ(Text(outer), "{{1,3}}");
}

// The argument is the very handle being changed. It must be stored as it was before the call,
// since an array holding itself would have no finite text. SetAt gives {1,{1}}, and Add then
// appends that whole value as the third element.
TEST(Sharing, StoringAValueInsideItselfStoresTheOldValue) {
  DataValue array = Array({DataValue(1)});
  array.SetAt(1, array);
  array.Add(array);
  EXPECT_EQ(Text(array), "{1,{1},{1,{1}}}");
  DataValue map = Map({{"k", DataValue(1)}});
  map.SetAt("self", map);
  EXPECT_EQ(Text(map), R"(["k"=>1,"self"=>["k"=>1]])");
}

// The handle assigned from lives inside the value being overwritten; the
// new reference must be taken before the old one is dropped.
TEST(Sharing, AssigningAnElementToItsOwnContainer) {
  // Each assignment peels off one level: {{"inner"}} becomes {"inner"} and then the string itself.
  DataValue array = Array({Array({DataValue("inner")})});
  array = *Element(array, 0);
  EXPECT_EQ(Text(array), R"({"inner"})");
  array = *Element(array, 0);
  EXPECT_EQ(Text(array), R"("inner")");

  DataValue map = Map({{"k", Map({{"v", DataValue(1)}})}});
  map = *Element(map, "k");
  EXPECT_EQ(Text(map), R"(["v"=>1])");

  // Reading an entry into the map that holds it.
  POSITION pos = map.GetStartPosition();
  std::string key;
  // Writing the output replaces the map being walked. The key and the next position must therefore
  // be taken from the old map before its representation can go; with one entry, that position is
  // null.
  map.GetNextAssoc(pos, key, map);
  EXPECT_EQ(key, "v");
  EXPECT_EQ(Text(map), "1");
  EXPECT_EQ(pos, nullptr);
  DataValue holder = Map({{"k", DataValue("v")}});
  // The output is the container itself, so the element must be held before the container lets go
  // of it.
  ASSERT_EQ(holder.GetValueAt("k", holder), 1);
  EXPECT_EQ(Text(holder), R"("v")");
  holder = Array({DataValue(2)});
  ASSERT_EQ(holder.GetValueAt(0, holder), 1);
  EXPECT_EQ(Text(holder), "2");
}

// Run under ThreadSanitizer: two handles share one representation, and then
// elements shared between two arrays, and both change at once. Whichever
// handle copies must finish copying before the other may write in place.
TEST(Sharing, TwoThreadsChangeOneRepresentationThroughTheirOwnHandles) {
  const DataType str = TypeOf(bt_string);
  const DataType mapOfString = TypeOf(bt_map, &str);
  constexpr int kRounds = 300;
  DataValue handles[2];
  // Both threads meet here twice a round. The first meeting lets thread 1 see the handles that
  // thread 0 has set up; the second keeps thread 0 from writing them again until both are done.
  std::barrier sync(2);
  std::string failures[2];

  auto work = [&](int id) {
    const std::string digit = std::to_string(id);
    // For id 0 this is {["k"=>"1","m"=>"0"],{1,0},0}: the cast turns the map's ints into strings,
    // while the inner array and the appended id stay ints.
    const std::string expected = R"({["k"=>"1","m"=>")" + digit + R"("],{1,)" + digit + "}," + digit + "}";
    for (int round = 0; round < kRounds; ++round) {
      if (id == 0) {
        handles[0] = Array({Map({{"k", DataValue(1)}}), Array({DataValue(1)})});
        handles[1] = handles[0];
      }
      sync.arrive_and_wait();
      // From here to the end of the round a thread uses its own handle alone; what the two still
      // share is the representation behind the handles.
      DataValue& mine = handles[id];
      DataValue* element = nullptr;
      mine.ElementAt(0, &element);
      element->SetAt("m", DataValue(id));
      element->Cast(&mapOfString);
      // The pointer is fetched anew for the second element, and used before mine.Add, which may
      // move the elements.
      mine.ElementAt(1, &element);
      element->Add(DataValue(id));
      mine.Add(DataValue(id));
      // Each thread keeps its first wrong text in its own slot, so no lock is needed; the slots
      // are read after the join.
      if (Text(mine) != expected && failures[id].empty()) failures[id] = Text(mine);
      // Both threads let go of their values at about the same time, so releasing is exercised
      // concurrently as well.
      mine = DataValue();
      sync.arrive_and_wait();
    }
  };
  // The thread's copy of work still refers to this function's locals, so the join must come before
  // they go out of scope. Running work(0) here makes up the two parties the barrier waits for.
  std::thread other(work, 1);
  work(0);
  other.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
}

}  // namespace
