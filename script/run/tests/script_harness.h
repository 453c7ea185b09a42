// Runs script texts through a ScriptContext under a small stand-in for the
// engine that records what the run logs and what it queues.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "script/run/engine_link.h"
#include "script/run/script_context.h"
#include "script/run/script_scope.h"
#include "values/data_value.h"

namespace tovra::test {

class TestEngine : public EngineLink {
 public:
  int Log(const std::string& text) override {
    logged.push_back(text);
    return 1;
  }
  std::string ScriptPath() override { return script_path; }
  bool QueueContext(std::unique_ptr<ScriptContext> context) override {
    queued.push_back(std::move(context));
    return true;
  }
  // Keeps what an asynchronous run ended with, read once `finished` is seen.
  void OnRunFinished(ScriptContext* context) override;
  // `finished` moves only here, at the run's last touch of the engine: the
  // harness may be gone as soon as it has.
  void ContextEnded(ScriptContext* context) override;

  std::vector<std::string> logged;
  std::string script_path;
  std::vector<std::unique_ptr<ScriptContext>> queued;
  std::string finished_exit_value;
  std::string finished_error;
  std::atomic<int> finished{0};

 private:
  std::atomic<ScriptContext*> finishing_{nullptr};
};

struct RunResult {
  std::string error;       // the run's final message
  std::string exit_value;  // the exit value in script-text form
  std::vector<std::string> logged;
};

class ScriptHarness {
 public:
  // Runs `text` as the initialization text of a run without script file, so
  // error positions read "Initialization String, line N".
  RunResult Run(const std::string& text);
  // Runs the subshells queued so far on this thread, in order.
  std::vector<RunResult> RunQueued();
  // Runs the one subshell queued so far on a thread of its own with that
  // stack size and waits for its end.
  RunResult RunQueuedOnThread(int stack_size);

  TestEngine engine;
  ScriptScope root{nullptr};
};

// The position prefix of a runtime error on line `line` of a harness run.
std::string At(int line);

}  // namespace tovra::test
