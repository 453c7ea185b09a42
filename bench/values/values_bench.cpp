// Sharing must make copies cheap whatever the payload, and the first change
// of a shared container copies one level only.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "values/data_value.h"
#include "values/value_text.h"

namespace {

DataValue IntArray(int size) {
  DataType type;
  type.SetType(bt_array, nullptr);
  DataValue array(type);
  for (int i = 0; i < size; ++i) array.Add(DataValue(i));
  return array;
}

// Yields key0, key1 and so on, without duplicates. The callers build the keys ahead of the timed
// loop, so number formatting stays out of the results.
std::vector<std::string> MapKeys(int count) {
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.push_back("key" + std::to_string(i));
  return keys;
}

DataValue StringMap(const std::vector<std::string>& keys) {
  DataType type;
  type.SetType(bt_map, nullptr);
  DataValue map(type);
  for (const auto& key : keys) map.SetAt(key.c_str(), DataValue(key));
  return map;
}

void BM_CopyArray(benchmark::State& state) {
  const DataValue array = IntArray(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    DataValue copy = array;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyArray)->Arg(10)->Arg(10000);

void BM_FirstChangeOfSharedArray(benchmark::State& state) {
  const DataValue array = IntArray(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    DataValue copy = array;
    // The copy is made inside the loop because the first write ends its sharing with the outer
    // array. One copy reused for all passes would pay for the split only once.
    copy.SetAt(0, DataValue(-1));
    benchmark::DoNotOptimize(copy);
  }
  // Complexity() fits a growth curve over this N. Range steps by powers of eight between its ends:
  // 10, 64, 512, 4096 and 10000.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FirstChangeOfSharedArray)->Range(10, 10000)->Complexity();

void BM_ChangeUnsharedArray(benchmark::State& state) {
  // No second holder exists here, so the writes find the array unshared. The two sizes show
  // whether the cost of a write depends on the length.
  DataValue array = IntArray(static_cast<int>(state.range(0)));
  for (auto _ : state) array.SetAt(0, DataValue(-1));
}
BENCHMARK(BM_ChangeUnsharedArray)->Arg(10)->Arg(10000);

void BM_AddToArray(benchmark::State& state) {
  // Each pass grows an array from empty and frees it again, both within the measured time. The
  // item rate is therefore per added element.
  for (auto _ : state) benchmark::DoNotOptimize(IntArray(static_cast<int>(state.range(0))));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddToArray)->Arg(1000)->Arg(100000);

void BM_MapInsert(benchmark::State& state) {
  const auto keys = MapKeys(static_cast<int>(state.range(0)));
  // The keys are distinct, so each SetAt adds an entry and none replaces one.
  for (auto _ : state) benchmark::DoNotOptimize(StringMap(keys));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapInsert)->Arg(17)->Arg(1000);

void BM_MapLookup(benchmark::State& state) {
  const auto keys = MapKeys(static_cast<int>(state.range(0)));
  const DataValue map = StringMap(keys);
  DataValue out;
  // One pass looks up every key once, and all of them are present, so only hits are measured. The
  // item count is passes times keys.
  for (auto _ : state)
    for (const auto& key : keys) benchmark::DoNotOptimize(map.GetValueAt(key.c_str(), out));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapLookup)->Arg(17)->Arg(1000);

void BM_TextForm(benchmark::State& state) {
  const DataValue map = StringMap(MapKeys(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(DataValueToStringExpression(&map));
}
BENCHMARK(BM_TextForm)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
