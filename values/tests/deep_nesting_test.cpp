// Values nested far deeper than any native stack could follow by recursion:
// built, compared, written as text, copied and freed, on the main thread and
// on a thread with a 256 KB stack. The sanitizer build's leak check makes
// sure that every level was freed.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

#include "values/tests/builders.h"

namespace {

// A 256 KB stack held a few thousand levels of recursion; a map level costs
// its table, so maps go less deep.
constexpr int kArrayDepth = 1000000;
constexpr int kMapDepth = 100000;

// `depth` containers of type t, each the only element of the next; the
// innermost holds `leaf` when one is given.
DataValue Nested(basic_type t, int depth, const DataValue* leaf = nullptr) {
  DataValue value(TypeOf(t));
  if (leaf) t == bt_array ? value.Add(*leaf) : value.SetAt("k", *leaf);
  for (int i = 1; i < depth; ++i) {
    DataValue outer(TypeOf(t));
    t == bt_array ? outer.SetAt(0, value) : outer.SetAt("k", value);
    value = outer;
  }
  return value;
}

// Runs `work` on a thread of its own with that stack size and waits for it.
void RunOnStack(size_t stack_size, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_size), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

void BuildCompareWriteCopyFree(basic_type t) {
  const int depth = t == bt_array ? kArrayDepth : kMapDepth;
  const DataValue one(1);
  DataValue a = Nested(t, depth);
  const DataValue c = Nested(t, depth, &one);
  EXPECT_TRUE(a == a);   // walked to the bottom all the same
  EXPECT_FALSE(a == c);  // they differ only at the bottom

  // Every level but the innermost holds one element; the innermost is empty.
  const std::string text = DataValueToStringExpression(&a);
  const std::string open = t == bt_array ? "{" : "[\"k\"=>";
  const std::string close = t == bt_array ? "}" : "]";
  ASSERT_EQ(text.size(), (depth - 1) * (open.size() + close.size()) + 2);
  EXPECT_EQ(text.substr(0, 2 * open.size()), open + open);
  EXPECT_EQ(text.substr(text.size() - 2 * close.size()), close + close);

  DataValue copy = a;
  t == bt_array ? copy.SetAt(1, one) : copy.SetAt("other", one);
  EXPECT_EQ(a.GetSize(), 1);
  EXPECT_FALSE(copy == a);
  DataType any(TypeOf(t));
  EXPECT_EQ(copy.Cast(&any), 1);
  DataValue below_a, below_copy;
  ASSERT_TRUE(t == bt_array ? a.GetValueAt(0, below_a) && copy.GetValueAt(0, below_copy)
                            : a.GetValueAt("k", below_a) && copy.GetValueAt("k", below_copy));
  a = DataValue();  // the chain lives on in the copy
  EXPECT_TRUE(below_a == below_copy);
  copy.RemoveAll();
  // below_a and c are freed as they leave.
}

TEST(DeepNesting, ArraysAMillionDeepOnTheMainThread) { BuildCompareWriteCopyFree(bt_array); }

TEST(DeepNesting, MapsNestedDeepOnTheMainThread) { BuildCompareWriteCopyFree(bt_map); }

TEST(DeepNesting, ArraysAndMapsNestedDeepOnASmallStack) {
  RunOnStack(256 * 1024, [] {
    BuildCompareWriteCopyFree(bt_array);
    BuildCompareWriteCopyFree(bt_map);
  });
}

// Freeing one holder of a shared chain leaves the chain to the other; a
// container of many chains frees each of them.
TEST(DeepNesting, SharedAndSideBySideChainsAreFreedOnlyWithTheirLastHolder) {
  RunOnStack(256 * 1024, [] {
    const DataValue chain = Nested(bt_array, 100000);
    const DataValue same = Nested(bt_array, 100000);
    {
      DataValue holder(TypeOf(bt_map));
      for (int i = 0; i < 100; ++i) holder.SetAt(std::to_string(i).c_str(), chain);
      DataValue wide(TypeOf(bt_array));
      for (int i = 0; i < 100; ++i) wide.Add(Nested(bt_map, 1000));
      wide.Add(holder);
    }
    EXPECT_TRUE(chain == same);
  });
}

}  // namespace
