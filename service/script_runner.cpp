/*
 * Passes each script call on to the engine: a method acquires an EngineUse and, when that tests
 * false, answers 0 without calling the engine. The use is a local, so it is held until the
 * engine's call has returned.
 */
#include "service/script_runner.h"

namespace tovra {

int ScriptRunner::QueryInterface(const zqID& iid, void** out) {
  if (!out) return REP_E_POINTER;
  // ISupport is reached through both bases, so one has to be picked: it resolves to the
  // IScriptRunner table, the same pointer for either ID.
  if (iid == ISupport::IID || iid == IScriptRunner::IID) {
    *out = static_cast<IScriptRunner*>(this);
  } else if (iid == IScriptRunner2::IID) {
    *out = static_cast<IScriptRunner2*>(this);
  } else {
    *out = nullptr;
    return REP_E_NOINTERFACE;
  }
  return REP_OK;
}

int ScriptRunner::RunScriptWithVariables(const char* path, ScriptVariable* list) {
  return RunScriptWithVariables(path, nullptr, list);
}

int ScriptRunner::RunScriptWithVariables(const char* path, const char* init, ScriptVariable* list) {
  EngineUse engine = host_.Engine().Acquire();
  return engine ? engine->RunScriptWithVariables(path, init, list) : 0;
}

int ScriptRunner::RunScript(const char* path, const char* init) {
  EngineUse engine = host_.Engine().Acquire();
  return engine ? engine->RunScript(path, init) : 0;
}

int ScriptRunner::RunScriptBlocking(const char* path, const char* init) {
  EngineUse engine = host_.Engine().Acquire();
  return engine ? engine->RunScriptBlocking(path, init) : 0;
}

int ScriptRunner::RunScriptBlockingEx(const char* path, const char* init, DataValue** exit_value, char** error_text) {
  // Cleared before the engine is acquired, so a caller answered 0 for want of an engine finds
  // null, not a stale pointer.
  if (exit_value) *exit_value = nullptr;
  if (error_text) *error_text = nullptr;
  EngineUse engine = host_.Engine().Acquire();
  return engine ? engine->RunScriptBlockingEx(path, init, exit_value, error_text) : 0;
}

}  // namespace tovra
