// Where the call stands in its script, the engine's parameters, counters and
// start time, and the diagnostics map.
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "platform/last_error.h"
#include "script/builtins/builtin_args.h"
#include "script/builtins/context_builtins.h"
#include "script/run/processor_fault.h"
#include "script/builtins/engine_services.h"
#include "script/run/script_context.h"
#include "script/run/script_scope.h"

namespace tovra {

using namespace builtin;  // the argument helpers

namespace {

constexpr std::uint32_t kFaultBreakpoint = 0x80000003;

bool HasKey(const DataValue& map, const char* key) {
  DataValue ignored;
  return map.GetValueAt(key, ignored) != 0;
}

// Whether a debugger traces this process, so that a break stops in it.
bool DebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
  return false;
}

// A debugger stops at the break and the call goes on; without one the break
// is the fault that the script's call reports.
void DebugBreak() {
  if (!DebuggerAttached()) RaiseFault(kFaultBreakpoint, __builtin_return_address(0));
  std::raise(SIGTRAP);
}

}  // namespace

DataValue* ThisScriptBody(ScriptContext* context, DataValue**, int argc) {
  const ExprNode* call = context && argc == 0 ? context->CurrentCallNode() : nullptr;
  std::string name;
  if (call && call->file != 0) context->source_files.GetName(call->file, name);
  return NewText(name);
}

DataValue* ThisLineNumberBody(ScriptContext* context, DataValue**, int argc) {
  const ExprNode* call = context && argc == 0 ? context->CurrentCallNode() : nullptr;
  return NewInt(call ? call->line : 0);
}

DataValue* InternalDiagnosticsBody(ScriptContext* context, DataValue** args, int argc) {
  EngineServices* engine = CallingEngine(context);
  if (!engine || argc != 1 || !IsType(args, argc, 0, bt_map)) return nullptr;
  const DataValue& asked = *args[0];
  // First, before anything else here can change the thread's error number.
  const std::string last_error = HasKey(asked, "GetLastError") ? LastErrorText(true) : std::string();
  std::unique_ptr<DataValue> result(NewEmpty(bt_map));
  if (HasKey(asked, "GetLastError")) result->SetAt("ErrorMessage", DataValue(last_error));
  if (HasKey(asked, "EngineParameters")) {
    result->SetAt("ScriptPath", DataValue(engine->ScriptPath()));
    result->SetAt("LibraryPath", DataValue(engine->LibraryPath()));
    result->SetAt("MaxRunningScripts", DataValue(engine->MaxRunningScripts()));
  }
  if (HasKey(asked, "EngineStatistics")) {
    result->SetAt("RunningCount", DataValue(static_cast<std::int64_t>(engine->RunningCount())));
    result->SetAt("QueuedCount", DataValue(static_cast<std::int64_t>(engine->QueuedCount())));
    result->SetAt("CompletedCount", DataValue(static_cast<std::int64_t>(engine->CompletedCount())));
  }
  if (HasKey(asked, "EnvVariables")) {
    DataValue names;
    context->Scope().ListVariables(names);
    result->SetAt("EnvVariables", names);
  }
  if (HasKey(asked, "DebugBreak")) DebugBreak();
  return result.release();
}

DataValue* SetEngineParameterBody(ScriptContext* context, DataValue** args, int argc) {
  EngineServices* engine = CallingEngine(context);
  std::string name, text;
  std::int64_t number = 0;
  if (!engine || argc != 2 || !TextArg(args, argc, 0, name) || !args[1]) return NewInt(0);
  // The engine's own setters decide; the statistics block's address is not
  // among what its int setter takes.
  if (TextArg(args, argc, 1, text)) return NewInt(engine->SetEngineParameter(name.c_str(), text.c_str()));
  if (IntArg(args, argc, 1, number))
    return NewInt(engine->SetEngineParameter(name.c_str(), static_cast<int>(static_cast<std::uint32_t>(number))));
  return NewInt(0);
}

DataValue* EngineStartTimeBody(ScriptContext* context, DataValue**, int argc) {
  EngineServices* engine = CallingEngine(context);
  return NewInt(engine && argc == 0 ? engine->StartTime() : 0);
}

}  // namespace tovra
