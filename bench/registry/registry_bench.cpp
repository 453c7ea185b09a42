// Registry operations as the station's parts use them: run by hand
// (build/bin/registry_bench); it works in a temporary station home.
// Listings run at 50, 1,000, 3,200 and 100,000 entries and end with the time
// per entry at each size: a listing costs the same per entry however long it
// is.
#include "platform/registry.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "test_support/station_home.h"

using namespace tovra;

namespace {

constexpr const char* kKey = "Software\\Vequor\\Tovra\\Receive";

// A plug-in's typical read: open the key, read one text, close.
void BM_OpenAndQueryString(benchmark::State& state) {
  for (auto _ : state) {
    RegKey key;
    std::string s;
    if (key.Open(HKEY_LOCAL_MACHINE, kKey) != ERROR_SUCCESS || key.QueryString("TransmissionInfoTempDir", s) != ERROR_SUCCESS)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_OpenAndQueryString);

void BM_QueryDwordOnOpenKey(benchmark::State& state) {
  RegKey key;
  key.Open(HKEY_LOCAL_MACHINE, kKey);
  for (auto _ : state) {
    DWORD d = 0;
    if (key.QueryDword("Level", d) != ERROR_SUCCESS) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_QueryDwordOnOpenKey);

// Enumerating a key of 50 values, as the configuration pages load theirs.
void BM_EnumerateValues(benchmark::State& state) {
  RegKey key;
  key.Open(HKEY_LOCAL_MACHINE, kKey);
  for (auto _ : state) {
    std::string name;
    DWORD i = 0;
    while (key.EnumValue(i, name) == ERROR_SUCCESS) ++i;
    benchmark::DoNotOptimize(i);
  }
}
BENCHMARK(BM_EnumerateValues);

// The key holding n values and n subkeys.
std::string ListKey(std::int64_t n) { return "Software\\Vequor\\List\\" + std::to_string(n); }

bool MakeListKey(std::int64_t n) {
  RegTransaction tx(HKEY_LOCAL_MACHINE);
  RegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, ListKey(n)) != ERROR_SUCCESS) return false;
  for (std::int64_t i = 0; i < n; ++i) {
    RegKey sub;
    // Created out of their sorted order.
    std::string name = "N";
    name += std::to_string(i * 7919 % n);
    if (key.SetDword(name, static_cast<DWORD>(i)) != ERROR_SUCCESS || sub.Create(key, name) != ERROR_SUCCESS)
      return false;
  }
  return tx.Commit() == ERROR_SUCCESS;
}

// Listing a whole key from index 0, as tovra-reg query and export do.
template <bool kValues>
void BM_List(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, ListKey(n)) != ERROR_SUCCESS) state.SkipWithError("no key");
  for (auto _ : state) {
    std::string name;
    DWORD i = 0;
    while ((kValues ? key.EnumValue(i, name) : key.EnumKey(i, name)) == ERROR_SUCCESS) ++i;
    if (i != n) state.SkipWithError("incomplete listing");
  }
  state.counters["s_per_entry"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
constexpr std::int64_t kListSizes[] = {50, 1000, 3200, 100000};

BENCHMARK_TEMPLATE(BM_List, true)
    ->Name("BM_ListValues")
    ->Arg(kListSizes[0])->Arg(kListSizes[1])->Arg(kListSizes[2])->Arg(kListSizes[3])
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_List, false)
    ->Name("BM_ListSubkeys")
    ->Arg(kListSizes[0])->Arg(kListSizes[1])->Arg(kListSizes[2])->Arg(kListSizes[3])
    ->Unit(benchmark::kMicrosecond);

// The console report, then each listing's time per entry at every size, and
// the ratio of 3,200 entries to 50 (1 where the cost grows linearly).
class PerEntryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("s_per_entry");
      if (r.run_type == Run::RT_Iteration && !r.error_occurred && it != r.counters.end()) {
        per_entry_[r.run_name.function_name][std::stoll(r.run_name.args)] = it->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, sizes] : per_entry_) {
      std::printf("%s per entry:", name.c_str());
      for (const auto& [n, s] : sizes) std::printf(" %.2f us at %lld;", s * 1e6, static_cast<long long>(n));
      if (sizes.count(50) && sizes.count(3200)) std::printf(" ratio 3,200/50 %.2f", sizes.at(3200) / sizes.at(50));
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, std::map<std::int64_t, double>> per_entry_;
};

// One write, which is one transaction on the disk.
void BM_SetDword(benchmark::State& state) {
  RegKey key;
  key.Open(HKEY_LOCAL_MACHINE, kKey);
  DWORD n = 0;
  for (auto _ : state) {
    if (key.SetDword("Counter", ++n) != ERROR_SUCCESS) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_SetDword);

}  // namespace

int main(int argc, char** argv) {
  const tovra::test::StationHome home;
  {
    RegKey key;
    if (key.Create(HKEY_LOCAL_MACHINE, kKey) != ERROR_SUCCESS) return 1;
    key.SetString("TransmissionInfoTempDir", "/var/lib/tovra/temp");
    key.SetDword("Level", 30);
    for (int i = 0; i < 48; ++i) key.SetDword(std::to_string(i), static_cast<DWORD>(i));
  }
  for (std::int64_t n : kListSizes) {
    if (!MakeListKey(n)) return 1;
  }
  benchmark::Initialize(&argc, argv);
  PerEntryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
