// Registry operations as the station's parts use them: run by hand
// (build/bin/registry_bench); it works in a temporary station home.
#include "platform/registry.h"

#include <benchmark/benchmark.h>
#include <string>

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
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
