/*
 * Runs script contexts to their end and packs error, exit value and logged lines into a RunResult.
 * Run and RunQueued work on the calling thread and read the context itself. RunQueuedOnThread
 * reads the copies OnRunFinished left in the engine, once ContextEnded has raised the counter it
 * waits on.
 */
#include "script/run/tests/script_harness.h"

#include <thread>

#include "values/value_text.h"

namespace tovra::test {

namespace {

RunResult Finish(ScriptContext& context, TestEngine& engine) {
  RunResult result;
  result.error = context.error_text;
  result.exit_value = DataValueToStringExpression(&context.exit_value);
  // The swap empties the engine's log, so the next result starts without these lines.
  result.logged.swap(engine.logged);
  return result;
}

}  // namespace

void TestEngine::OnRunFinished(ScriptContext* context) {
  finished_exit_value = DataValueToStringExpression(&context->exit_value);
  finished_error = context->error_text;
  finishing_.store(context);
}

void TestEngine::ContextEnded(ScriptContext* context) {
  ScriptContext* expected = context;
  if (finishing_.compare_exchange_strong(expected, nullptr)) finished.fetch_add(1);
}

RunResult ScriptHarness::Run(const std::string& text) {
  ScriptContext context(engine, &root);
  context.init_text = text;
  context.RunContext();
  return Finish(context, engine);
}

std::vector<RunResult> ScriptHarness::RunQueued() {
  std::vector<RunResult> results;
  while (!engine.queued.empty()) {
    // Taken out of the queue before it runs, because the run may queue further contexts, which
    // this loop then runs too.
    std::unique_ptr<ScriptContext> context = std::move(engine.queued.front());
    engine.queued.erase(engine.queued.begin());
    context->RunContext();
    results.push_back(Finish(*context, engine));
  }
  return results;
}

RunResult ScriptHarness::RunQueuedOnThread(int stack_size) {
  RunResult result;
  if (engine.queued.size() != 1) {
    result.error = "expected one queued subshell";
    return result;
  }
  ScriptContext* context = engine.queued[0].release();
  engine.queued.clear();
  context->stack_size = stack_size;
  // Read before the start, since a short run could raise the counter before StartThread returns.
  const int before = engine.finished.load();
  if (!context->StartThread()) {
    delete context;
    result.error = "no thread";
    return result;
  }
  while (engine.finished.load() == before) std::this_thread::yield();
  result.error = engine.finished_error;
  result.exit_value = engine.finished_exit_value;
  result.logged.swap(engine.logged);
  return result;
}

std::string At(int line) { return "Runtime Error: Initialization String, line " + std::to_string(line) + ": "; }

}  // namespace tovra::test
