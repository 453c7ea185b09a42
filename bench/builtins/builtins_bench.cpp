// The inputs that the plain quicksort and the plain wildcard matcher cannot
// finish: already sorted and reversed arrays for SortArray (quadratic, and as
// deep as the array), and a text that almost matches a pattern of 30 "*"
// (the plain matcher tries every way of placing the stars).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "script/builtins/builtin_tables.h"
#include "values/data_type.h"
#include "values/data_value.h"

namespace {

constexpr int kSortArray = 63;
constexpr int kStringPatternMatch = 4;

DataValue IntArray(int length, int (*element)(int i, int length)) {
  DataType type;
  type.SetType(bt_array);
  DataValue array(type);
  for (int i = 0; i < length; ++i) array.Add(element(i, length));
  return array;
}

void SortArray(benchmark::State& state, int (*element)(int, int)) {
  DataValue source = IntArray(static_cast<int>(state.range(0)), element);
  DataValue flags("");
  DataValue* args[] = {&source, &flags};
  tovra::ExtensionFunction* sort = tovra::GetBuiltinFunction(kSortArray);
  for (auto _ : state) {
    std::unique_ptr<DataValue> sorted(sort->Call(args, 2));
    benchmark::DoNotOptimize(sorted.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortArraySorted(benchmark::State& state) {
  SortArray(state, [](int i, int) { return i; });
}
void BM_SortArrayReversed(benchmark::State& state) {
  SortArray(state, [](int i, int length) { return length - i; });
}
void BM_SortArrayRandom(benchmark::State& state) {
  SortArray(state, [](int i, int) { return static_cast<int>(std::minstd_rand(i + 1)() % 1000); });
}
// Many equal ints: every range holds long runs that compare equal.
void BM_SortArrayFewValues(benchmark::State& state) {
  SortArray(state, [](int i, int) { return i % 3; });
}

BENCHMARK(BM_SortArraySorted)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortArrayReversed)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortArrayRandom)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortArrayFewValues)->Arg(100000)->Unit(benchmark::kMillisecond);

// A text of state.range(0) "a" against "*a*a...*a*b": 30 stars, and the final
// "b" never matches.
void BM_PatternMatch30Stars(benchmark::State& state) {
  DataValue text(std::string(static_cast<size_t>(state.range(0)), 'a'));
  std::string star_pattern;
  for (int i = 0; i < 30; ++i) star_pattern += i == 29 ? "*b" : "*a";
  DataValue pattern(star_pattern);
  DataValue* args[] = {&text, &pattern};
  tovra::ExtensionFunction* match = tovra::GetBuiltinFunction(kStringPatternMatch);
  for (auto _ : state) {
    std::unique_ptr<DataValue> result(match->Call(args, 2));
    benchmark::DoNotOptimize(result.get());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PatternMatch30Stars)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
