// How fast the interpreter walks a parsed script: operators in a loop, calls
// of a script function, and element stores that must change the array in
// place rather than copy it. Run by hand: <build>/bin/interpreter_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "script/run/engine_link.h"
#include "script/run/script_context.h"
#include "script/front/script_parser.h"
#include "script/run/script_scope.h"

namespace {

class QuietEngine : public tovra::EngineLink {
 public:
  int Log(const std::string&) override { return 1; }
  std::string ScriptPath() override { return ""; }
  bool QueueContext(std::unique_ptr<tovra::ScriptContext>) override { return false; }
  void OnRunFinished(tovra::ScriptContext*) override {}
};

// Runs `script` (which loops state.range(0) times) once per iteration.
void Run(benchmark::State& state, const std::string& script) {
  QuietEngine engine;
  tovra::ScriptScope root(nullptr);
  tovra::ScriptParser parser;
  std::string error;
  const std::string text = "n = " + std::to_string(state.range(0)) + "; " + script;
  std::unique_ptr<tovra::StmtNode> tree = parser.ParseScript("", text, error, nullptr);
  if (!tree) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    tovra::ScriptContext context(engine, &root);
    const int rc = context.Execute(tree.get(), error, nullptr);
    if (rc != tovra::RC_OK) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ArithmeticLoop(benchmark::State& state) {
  Run(state, "s = 0; for (i = 0; i < n; i++) s += i * 3 % 7 - (i / 2);");
}
void BM_ScriptFunctionCalls(benchmark::State& state) {
  Run(state, "function int next(int k) { return k + 1; } for (i = 0; i < n; i = next(i));");
}
void BM_ArrayElementStores(benchmark::State& state) {
  Run(state, "for (i = 0; i < n; i++) a[i] = i;");
}
void BM_MapEntryStores(benchmark::State& state) {
  Run(state, "for (i = 0; i < n; i++) m[(string) i] = i;");
}

}  // namespace

BENCHMARK(BM_ArithmeticLoop)->Arg(1000);
BENCHMARK(BM_ScriptFunctionCalls)->Arg(1000);
BENCHMARK(BM_ArrayElementStores)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MapEntryStores)->Arg(1000);

BENCHMARK_MAIN();
