/*
 * Checks values of type bt_map: lookup, replacement, removal and the order in which a walk meets
 * the keys. That order depends on the bucket of a key and, within a bucket, on when the key was
 * inserted, so tests that pin it choose keys with known buckets. Large maps, which also use an
 * index, are compared with a small model made of chains alone. The last tests cover changes
 * through element pointers and map calls on other types.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "builders.h"
#include "values/value_map.h"

namespace {

using Keys_ = std::vector<std::string>;

// Replacing "A" leaves the size at 2 though the new value has another type. The failed lookup of
// "b" leaves the output at the 2 read before.
TEST(Map, KeysAreCaseSensitiveAndReplacingKeepsTheEntry) {
  DataValue map = Map({{"A", DataValue(1)}, {"a", DataValue(2)}});
  EXPECT_EQ(map.GetSize(), 2);
  ASSERT_EQ(map.SetAt("A", DataValue("one")), 1);
  EXPECT_EQ(map.GetSize(), 2);
  DataValue out;
  ASSERT_EQ(map.GetValueAt("A", out), 1);
  EXPECT_EQ(Text(out), R"("one")");
  ASSERT_EQ(map.GetValueAt("a", out), 1);
  EXPECT_EQ(Text(out), "2");
  EXPECT_EQ(map.GetValueAt("b", out), 0);
  EXPECT_EQ(Text(out), "2");
}

// Reading, writing, ElementAt and removal all have to treat null as "", so the entry made under ""
// is the one they reach, and the map ends up empty. A value built from a null C string is likewise
// an empty string.
TEST(Map, NullKeyIsTheEmptyKey) {
  DataValue map = Map({{"", DataValue(1)}});
  DataValue out, *element = nullptr;
  ASSERT_EQ(map.GetValueAt(nullptr, out), 1);
  EXPECT_EQ(Text(out), "1");
  ASSERT_EQ(map.SetAt(nullptr, DataValue(2)), 1);
  ASSERT_EQ(map.ElementAt(nullptr, &element), 1);
  EXPECT_EQ(Text(*element), "2");
  map.RemoveKey(nullptr);
  EXPECT_EQ(Text(map), "[]");
  const char* none = nullptr;
  EXPECT_EQ(Text(DataValue(none)), R"("")");
}

TEST(Map, WalkGoesByBucketAndNewestFirstWithinABucket) {
  // Buckets under the hash over signed bytes: "ab" and "\xff\xff" 1,
  // "\x80a" and "k" 5, "r" and "a" 12, "b" and "a\x80" 13. Hashing the bytes
  // unsigned would put "\xff\xff" in 0 and "a\x80" in 14.
  const DataValue map = Map({{"\xff\xff", DataValue(1)},
                             {"ab", DataValue(2)},
                             {"k", DataValue(3)},
                             {"\x80" "a", DataValue(4)},
                             {"b", DataValue(5)},
                             {"a\x80", DataValue(6)},
                             {"r", DataValue(7)},
                             {"a", DataValue(8)}});
  // Bucket 1 received "\xff\xff" first and "ab" second, so "ab" is walked first; the same holds in
  // buckets 5, 12 and 13. The literal "\x80" "a" is split because a hex escape would otherwise
  // take the a as another digit.
  EXPECT_EQ(Keys(map), (Keys_{"ab", "\xff\xff", "\x80" "a", "k", "a", "r", "a\x80", "b"}));
}

// With one key to a bucket, the age of an entry has nothing to decide.
TEST(Map, KeysOfDifferentBucketsWalkTheSameWhateverTheInsertionOrder) {
  const DataValue one = Map({{"k", DataValue(1)}, {"m", DataValue(2)}, {"A", DataValue(3)}});
  const DataValue two = Map({{"A", DataValue(3)}, {"m", DataValue(2)}, {"k", DataValue(1)}});
  EXPECT_EQ(Keys(one), (Keys_{"k", "m", "A"}));
  EXPECT_EQ(Keys(two), Keys(one));
}

// Rebuilding a chain by walking it and inserting each key at the front would turn a, r into r, a,
// so copying has to preserve the order. The new "k" comes first because its bucket 5 precedes
// bucket 12.
TEST(Map, ACopyWalksLikeItsSource) {
  DataValue source = Map({{"r", DataValue(1)}, {"a", DataValue(2)}});  // one bucket
  DataValue copy = source;
  copy.SetAt("k", DataValue(3));  // splits the shared map
  EXPECT_EQ(Keys(source), (Keys_{"a", "r"}));
  EXPECT_EQ(Keys(copy), (Keys_{"k", "a", "r"}));
}

// "a" is the head of the chain it shares with "r", so its removal must leave "r" linked. Once
// emptied, the map has no start position but still takes new keys.
TEST(Map, RemoveKeyTakesOnlyThatEntry) {
  DataValue map = Map({{"r", DataValue(1)}, {"a", DataValue(2)}, {"k", DataValue(3)}});
  map.RemoveKey("a");
  map.RemoveKey("absent");
  EXPECT_EQ(Keys(map), (Keys_{"k", "r"}));
  map.RemoveKey("k");
  map.RemoveKey("r");
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  ASSERT_EQ(map.SetAt("again", DataValue(1)), 1);
  EXPECT_EQ(Text(map), R"(["again"=>1])");
}

TEST(Map, ManyEntriesStayReachable) {
  DataValue map(TypeOf(bt_map));
  for (int i = 0; i < 100; ++i) map.SetAt(("key" + std::to_string(i)).c_str(), DataValue(i));
  for (int i = 0; i < 100; i += 2) map.RemoveKey(("key" + std::to_string(i)).c_str());
  for (int i = 0; i < 100; ++i) {
    DataValue out;
    std::int64_t n = -1;
    const int found = map.GetValueAt(("key" + std::to_string(i)).c_str(), out);
    // The even keys were removed, so the expected answer, 0 or 1, is i % 2.
    EXPECT_EQ(found, i % 2) << i;
    if (found) {
      EXPECT_TRUE(out.RetrieveValue(n) && n == i) << i;
    }
  }
  EXPECT_EQ(Keys(map).size(), 50u);
}

// A model of the walk order: bucket by bucket, within a bucket the newest key
// first; a replaced key keeps its place, a removed one comes back at the front.
class ChainModel {
 public:
  // The bucket comes from ValueMap's own hash, so the model checks the chains and the index, not
  // the hash itself.
  void Set(const std::string& key, int value) {
    auto& chain = chains_[ValueMap::Hash(key.c_str()) % ValueMap::kBuckets];
    for (auto& [k, v] : chain)
      if (k == key) {
        v = value;
        return;
      }
    // A new key goes to the front, which makes the newest key the first one walked.
    chain.insert(chain.begin(), {key, value});
  }
  void Remove(const std::string& key) {
    auto& chain = chains_[ValueMap::Hash(key.c_str()) % ValueMap::kBuckets];
    // Set keeps keys unique within a chain, so this takes out one entry at most.
    std::erase_if(chain, [&](const auto& kv) { return kv.first == key; });
  }
  Keys_ Keys() const {
    Keys_ keys;
    for (const auto& chain : chains_)
      for (const auto& kv : chain) keys.push_back(kv.first);
    return keys;
  }

 private:
  std::vector<std::pair<std::string, int>> chains_[ValueMap::kBuckets];
};

// Maps large enough for the index, through growth, removal of runs that share
// probe sequences, reinsertion and copying: every lookup and the walk order
// must be what the chains alone give.
TEST(Map, LargeMapsFindAndWalkAsTheChainsSay) {
  // A remove_every of 1 empties the map, and a reinsert_every of 0 skips reinsertion. In the last
  // case 667 of 2000 keys go, the multiples of 3, and the 334 multiples of 6 return, each at the
  // front of its chain.
  struct Case {
    const char* name;
    int keys;
    int remove_every;  // removes keys whose number divides by this
    int reinsert_every;
  };
  const Case cases[] = {
      {"just past the index threshold", 40, 3, 0},
      {"through several index growths", 3000, 2, 0},
      {"removed down below the threshold", 200, 1, 0},
      {"removed then reinserted", 2000, 3, 6},
  };
  for (const Case& c : cases) {
    DataValue map(TypeOf(bt_map));
    ChainModel model;
    auto key = [](int i) { return std::string("k").append(std::to_string(i)); };
    for (int i = 0; i < c.keys; ++i) {
      map.SetAt(key(i).c_str(), DataValue(i));
      model.Set(key(i), i);
    }
    for (int i = 0; i < c.keys; i += 7) {  // replacing keeps the place
      map.SetAt(key(i).c_str(), DataValue(-i));
      model.Set(key(i), -i);
    }
    // The map and the model must see the same operations in the same order, because the walk order
    // depends on it.
    for (int i = 0; i < c.keys; ++i)
      if (i % c.remove_every == 0) {
        map.RemoveKey(key(i).c_str());
        model.Remove(key(i));
      }
    if (c.reinsert_every)
      for (int i = 0; i < c.keys; i += c.reinsert_every) {
        map.SetAt(key(i).c_str(), DataValue(i));
        model.Set(key(i), i);
      }
    const DataValue copy = map;
    DataValue changed_copy = map;
    changed_copy.SetAt("extra", DataValue(1));  // a private copy with its own index
    for (const DataValue* m : {&map, &changed_copy}) {
      const Keys_ expected = model.Keys();
      Keys_ keys = Keys(*m);
      // The extra key is unknown to the model. With it taken out, the private copy must walk
      // exactly as its source does.
      if (m == &changed_copy) std::erase(keys, std::string("extra"));
      EXPECT_EQ(keys, expected) << c.name;
      for (int i = 0; i < c.keys; ++i) {
        DataValue out;
        const bool present = std::find(expected.begin(), expected.end(), key(i)) != expected.end();
        // Removed keys are looked up too and must answer 0, which shows that a removal neither
        // leaves a key findable nor hides others met along the same probe sequence.
        EXPECT_EQ(m->GetValueAt(key(i).c_str(), out), present ? 1 : 0) << c.name << " " << key(i);
      }
      DataValue out;
      EXPECT_EQ(m->GetValueAt("absent", out), 0) << c.name;
    }
    EXPECT_EQ(copy == map, 1) << c.name;
  }
}

// The pointer leads to the entry itself, so an Add through it shows in the map's text without a
// SetAt.
TEST(Map, ElementAtChangesTheEntryInPlace) {
  DataValue map = Map({{"list", Array({DataValue(1)})}});
  DataValue* element = nullptr;
  ASSERT_EQ(map.ElementAt("list", &element), 1);
  element->Add(DataValue(2));
  EXPECT_EQ(map.ElementAt("none", &element), 0);
  EXPECT_EQ(Text(map), R"(["list"=>{1,2}])");
}

TEST(Map, MapMembersLeaveOtherTypesAlone) {
  for (DataValue value : {DataValue("s"), DataValue(4), DataValue(), Array({DataValue(1)})}) {
    const std::string before = Text(value);
    DataValue out, *element = nullptr;
    EXPECT_EQ(value.SetAt("k", DataValue(1)), 0);
    EXPECT_EQ(value.GetValueAt("k", out), 0);
    EXPECT_EQ(value.ElementAt("k", &element), 0);
    value.RemoveKey("k");
    EXPECT_EQ(value.GetStartPosition(), nullptr);
    // Any non-null position will do here: on a value that is not a map, GetNextAssoc must clear it
    // so that a walk ends, and leave key and value as they were.
    POSITION pos = reinterpret_cast<POSITION>(&value);
    std::string key = "kept";
    out = DataValue(7);
    value.GetNextAssoc(pos, key, out);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(key, "kept");
    EXPECT_EQ(Text(out), "7");
    EXPECT_EQ(Text(value), before);
  }
  // An empty map starts at null, so a walk such as the one in Keys does not enter its loop.
  EXPECT_EQ(DataValue(TypeOf(bt_map)).GetStartPosition(), nullptr);
}

}  // namespace
