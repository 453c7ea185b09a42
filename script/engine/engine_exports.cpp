// The engine exports of the script library.
#include <new>

#include "script/engine/scripting_engine.h"

namespace tovra {

IScriptingEngine* InstantiateScriptingEngine() {
  try {
    return new ScriptingEngine;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void ReleaseScriptingEngine(IScriptingEngine* engine) {
  // The interface has no Release and its destructor is protected, so the engine is destroyed
  // through the concrete class.
  if (engine) static_cast<ScriptingEngine*>(engine)->Release();
}

}  // namespace tovra

extern "C" int CreateTovraScriptEngine(int iid, void** out) {
  if (!out) return -1;
  tovra::ScriptingEngine* engine;
  try {
    engine = new tovra::ScriptingEngine;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (engine->QueryInterface(iid, out) != 0) {
    // Release rather than delete, as the destructor is private; with no runs on threads, it
    // destroys the engine at once.
    engine->Release();
    return -1;
  }
  return 0;
}
