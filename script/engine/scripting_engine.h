// The engine object a host holds: the root scope with the built-in and host
// functions and the global variables, asynchronous runs on threads of their
// own under a cap, blocking runs on the caller's thread, the named queues, the
// log callback, the statistics block and the staged shutdown.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "script/builtins/engine_services.h"
#include "script/engine/engine_interfaces.h"
#include "script/run/engine_link.h"
#include "script/engine/named_queues.h"
#include "script/engine/run_lists.h"
#include "script/run/script_context.h"
#include "script/run/script_scope.h"

namespace tovra {

class ScriptingEngine final : public IScriptingEngine, public IScriptingEngineEx, public EngineLink,
                              public EngineServices {
 public:
  ScriptingEngine();
  ScriptingEngine(const ScriptingEngine&) = delete;
  ScriptingEngine& operator=(const ScriptingEngine&) = delete;

  // Both interfaces.
  int Initialize() override;
  void Shutdown() override;
  int AddExtensionFunction(ExtensionFunction* function) override;
  int LoadLibraryGlobally(const char* name) override;
  int SetLogCallback(LogCallback callback) override;
  int SetEngineParameter(const char* name, const char* value) override;
  int SetEngineParameter(const char* name, int value) override;

  // IScriptingEngine.
  int RunScript(const char* file, const char* init, int) override { return RunScript(file, init); }
  int RunScriptWithVariables(const std::string& file, int, ScriptVariable* list) override {
    return RunScriptWithVariables(file.c_str(), nullptr, list);
  }
  int RunScript(const std::string& file, int) override { return RunScript(file.c_str(), nullptr); }
  int RunScriptBlocking(const char* file, const char* init, int) override { return RunScriptBlocking(file, init); }
  int SetVariable(const std::string& name, const std::string& value) override;

  // IScriptingEngineEx.
  int QueryInterface(int id, void** out) override;
  // Shuts down first when the host has not; a run whose thread is still
  // stuck in foreign code keeps the engine alive until it ends.
  void Release() override;
  int RunScriptWithVariables(const char* file, const char* init, ScriptVariable* list) override;
  int RunScript(const char* file, const char* init) override;
  int RunScriptBlockingEx(const char* file, const char* init, DataValue** exit_value, char** error_text) override;
  int RunScriptBlocking(const char* file, const char* init) override {
    return RunScriptBlockingEx(file, init, nullptr, nullptr);
  }
  int AddContextFunction(ContextFunction* function) override;
  int SetStatisticsBlock(ScriptEngineStatBlock* block) override;

  // What running scripts need.
  int Log(const std::string& text) override;
  std::string ScriptPath() override;
  bool QueueContext(std::unique_ptr<ScriptContext> context) override;
  void OnRunFinished(ScriptContext* context) override;
  void ContextEnded(ScriptContext* context) override;
  void CallEnded(ScriptContext* context) override { queues_.LeaveAll(context); }

  // Named queues, by the calling context; a timeout of NamedQueues::kForever
  // waits without limit.
  bool AcquireQueue(const std::string& name, uint32_t timeout_ms, int max_concurrent,
                    ScriptContext* context) override {
    return queues_.Acquire(name, timeout_ms, max_concurrent, context);
  }
  bool LeaveQueue(const std::string& name, ScriptContext* context) override { return queues_.Leave(name, context); }
  void ReleaseAllQueues(ScriptContext* context) { queues_.LeaveAll(context); }

  std::string LibraryPath() override;
  int MaxRunningScripts() override { return runs_.MaxRunning(); }
  size_t RunningCount() override { return runs_.RunningCount(); }
  size_t QueuedCount() override { return runs_.QueuedCount(); }
  uint32_t CompletedCount() override { return runs_.CompletedCount(); }
  // UTC at Initialize in 100-nanosecond units since 1 January 1601.
  int64_t StartTime() const override { return start_time_; }
  ScriptScope& RootScope() override { return root_; }

 private:
  ~ScriptingEngine();
  std::unique_ptr<ScriptContext> MakeContext(const char* file, const char* init);

  std::mutex paths_mutex_;
  std::string script_path_;
  std::string library_path_;
  std::atomic<uint32_t> shutdown_timeout_{10000};
  std::atomic<uint32_t> shutdown_grace_{5000};
  std::atomic<bool> shutdown_begun_{false};
  int64_t start_time_ = 0;

  std::mutex log_mutex_;
  LogCallback log_callback_ = nullptr;

  ScriptScope root_{nullptr};
  NamedQueues queues_;
  // Destroyed first: queued contexts still refer to the scope and queues.
  RunLists<ScriptContext> runs_;
};

}  // namespace tovra
