#include "script/engine/scripting_engine.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "script/builtins/builtin_tables.h"
#include "script/run/run_stop.h"
#include "script/front/tokenizer.h"

namespace tovra {
namespace {

std::string Trimmed(const char* text) {
  std::string_view s = text ? text : "";
  const char* space = " \t\r\n\v\f";
  const size_t begin = s.find_first_not_of(space);
  if (begin == std::string_view::npos) return {};
  return std::string(s.substr(begin, s.find_last_not_of(space) - begin + 1));
}

int64_t FileTimeNow() {
  // 100-nanosecond units between 1 January 1601 and 1 January 1970.
  constexpr int64_t kEpochOffset = 116444736000000000;
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  return kEpochOffset + std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(since_1970).count();
}

}  // namespace

ScriptingEngine::ScriptingEngine() : runs_([this](const std::string& text) { Log(text); }) {}

ScriptingEngine::~ScriptingEngine() = default;

int ScriptingEngine::Initialize() {
  start_time_ = FileTimeNow();
  BuildTokenTables();
  for (int i = 0; i < kBuiltinCount; ++i) root_.AddExtensionObject(GetBuiltinFunction(i));
  for (int i = 0; i < kBuiltinContextCount; ++i) root_.AddBuiltinContextObject(GetBuiltinContextFunction(i));
  return 1;
}

void ScriptingEngine::Shutdown() {
  shutdown_begun_ = true;
  runs_.BeginStopping();
  // Runs get the grace period to end by themselves, then every statement of
  // every script aborts.
  runs_.WaitUntilIdle(shutdown_grace_);
  abort_flag.store(1);
  if (runs_.WaitUntilIdle(shutdown_timeout_)) return;
  // What is still running waits somewhere (a sleep, a queue, a child
  // process) or is stuck in foreign code. Ending its thread by force could
  // leave a lock held, so it is asked to stop and woken; its thread unwinds
  // and frees its own context.
  for (const auto& file : runs_.StopRunning()) Log(file.empty() ? "Terminated script." : "Terminated script " + file + ".");
  WakeStoppedRuns();
  queues_.Stop();
  runs_.WaitUntilIdle(shutdown_grace_);
}

void ScriptingEngine::Release() {
  if (!shutdown_begun_) Shutdown();
  if (runs_.AbandonWhenIdle()) delete this;
}

int ScriptingEngine::QueryInterface(int id, void** out) {
  if (!out) return -1;
  if (id == IID_IScriptingEngineEx) {
    *out = static_cast<IScriptingEngineEx*>(this);
    return 0;
  }
  if (id == IID_IScriptingEngine) {
    *out = static_cast<IScriptingEngine*>(this);
    return 0;
  }
  return -1;
}

std::unique_ptr<ScriptContext> ScriptingEngine::MakeContext(const char* file, const char* init) {
  auto context = std::make_unique<ScriptContext>(*this, &root_);
  context->script_file = Trimmed(file);
  context->init_text = init ? init : "";
  return context;
}

int ScriptingEngine::RunScript(const char* file, const char* init) {
  return QueueContext(MakeContext(file, init)) ? 1 : 0;
}

int ScriptingEngine::RunScriptWithVariables(const char* file, const char* init, ScriptVariable* list) {
  auto context = MakeContext(file, init);
  for (const ScriptVariable* v = list; v; v = v->next) context->Scope().DefineVariable(v->name, v->type, v->value);
  context->Scope().Detach();
  return QueueContext(std::move(context)) ? 1 : 0;
}

int ScriptingEngine::RunScriptBlockingEx(const char* file, const char* init, DataValue** exit_value, char** error_text) {
  std::unique_ptr<ScriptContext> context;
  try {
    context = MakeContext(file, init);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  runs_.BlockingBegan();
  context->RunContext();
  int result = 1;
  if (exit_value && context->exit_value.GetBasicType() != bt_void) *exit_value = new DataValue(context->exit_value);
  if (!context->error_text.empty()) {
    result = 0;
    if (error_text) *error_text = strdup(context->error_text.c_str());
  }
  context.reset();  // its end leaves its queues
  runs_.BlockingEnded();
  return result;
}

bool ScriptingEngine::QueueContext(std::unique_ptr<ScriptContext> context) { return runs_.Queue(std::move(context)); }

namespace {
// The asynchronous run whose thread has ended its run and now destroys it.
thread_local ScriptContext* finished_run = nullptr;
}  // namespace

void ScriptingEngine::OnRunFinished(ScriptContext* context) { finished_run = context; }

void ScriptingEngine::ContextEnded(ScriptContext* context) {
  queues_.LeaveAll(context);
  if (context != finished_run) return;
  finished_run = nullptr;
  // The run leaves the running list only now, as its thread's last touch of
  // the engine: a host that saw the list empty may free the engine at once,
  // and one that released it earlier leaves the freeing to this thread.
  if (runs_.Finished(context)) delete this;
}

int ScriptingEngine::SetVariable(const std::string& name, const std::string& value) {
  const DataValue text(value);
  return root_.SetVariable(name, &text) ? 1 : 0;
}

int ScriptingEngine::AddExtensionFunction(ExtensionFunction* function) {
  return root_.AddExtensionObject(function) ? 1 : 0;
}

int ScriptingEngine::AddContextFunction(ContextFunction* function) { return root_.AddContextObject(function) ? 1 : 0; }

int ScriptingEngine::LoadLibraryGlobally(const char* name) { return name && root_.LoadLibrary(name) ? 1 : 0; }

int ScriptingEngine::SetLogCallback(LogCallback callback) {
  std::lock_guard lock(log_mutex_);
  log_callback_ = callback;
  return 1;
}

int ScriptingEngine::Log(const std::string& text) {
  std::lock_guard lock(log_mutex_);
  return log_callback_ ? log_callback_(text.c_str()) : 1;
}

int ScriptingEngine::SetEngineParameter(const char* name, const char* value) {
  if (!name) return 0;
  const std::string_view n = name;
  std::lock_guard lock(paths_mutex_);
  if (n == "ScriptPath") {
    script_path_ = value ? value : "";
  } else if (n == "LibraryPath") {
    library_path_ = value ? value : "";
  } else {
    return 0;
  }
  return 1;
}

int ScriptingEngine::SetEngineParameter(const char* name, int value) {
  if (!name) return 0;
  const std::string_view n = name;
  if (n == "MaxRunningScripts") return runs_.SetMaxRunning(value) ? 1 : 0;
  if (n == "DefaultStackSize") return runs_.SetStackSize(value) ? 1 : 0;
  // Milliseconds taken as unsigned, so -1 waits without limit.
  if (n == "ShutdownTimeout") {
    shutdown_timeout_ = static_cast<uint32_t>(value);
    return 1;
  }
  if (n == "ShutdownGracePeriod") {
    shutdown_grace_ = static_cast<uint32_t>(value);
    return 1;
  }
  // "__ZQScriptStatAddress" is refused too: an address does not fit an int,
  // and a script must not point the engine's writes anywhere.
  return 0;
}

int ScriptingEngine::SetStatisticsBlock(ScriptEngineStatBlock* block) {
  runs_.SetStatisticsBlock(block);
  return 1;
}

std::string ScriptingEngine::ScriptPath() {
  std::lock_guard lock(paths_mutex_);
  return script_path_;
}

std::string ScriptingEngine::LibraryPath() {
  std::lock_guard lock(paths_mutex_);
  return library_path_;
}

}  // namespace tovra
