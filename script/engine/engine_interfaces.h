// What a host program holds of the script engine: the two engine interfaces,
// the predefined-variable list, the log callback, the statistics block and
// the library's engine exports.
#pragma once

#include <cstdint>
#include <string>

#include "values/extension_function.h"
#include "values/data_type.h"
#include "values/data_value.h"

namespace tovra {

inline constexpr int IID_IScriptingEngineEx = 0x1234;
inline constexpr int IID_IScriptingEngine = 0x6F726967;  // 'orig'

// A predefined variable handed in by the host; the host builds and frees the
// list.
struct ScriptVariable {
  std::string name;
  DataType type;
  DataValue value;
  ScriptVariable* next = nullptr;
};

// Gets every error and termination text of the engine; its result is handed
// back to the engine's caller. It must not call back into the engine.
using LogCallback = int (*)(const char* text);

// The engine's counters in the host's statistics memory. Outside programs
// read it while the engine writes, so every word is written whole.
struct ScriptEngineStatBlock {
  uint32_t completed;  // runs, asynchronous and blocking, that ended
  uint32_t running;    // asynchronous runs on their threads
  uint32_t blocking;   // blocking runs under way
  uint32_t queued;     // asynchronous runs waiting for a thread
};

// The primary interface. The trailing int arguments are not used.
class IScriptingEngine {
 public:
  IScriptingEngine() = default;
  IScriptingEngine(const IScriptingEngine&) {}
  IScriptingEngine& operator=(const IScriptingEngine&) { return *this; }

  virtual int Initialize() = 0;
  virtual void Shutdown() = 0;
  virtual int RunScript(const char* file, const char* init, int) = 0;
  virtual int RunScriptWithVariables(const std::string& file, int, ScriptVariable* list) = 0;
  virtual int RunScript(const std::string& file, int) = 0;
  virtual int RunScriptBlocking(const char* file, const char* init, int) = 0;
  // Sets a global string variable in the root scope.
  virtual int SetVariable(const std::string& name, const std::string& value) = 0;
  virtual int AddExtensionFunction(ExtensionFunction* function) = 0;
  virtual int LoadLibraryGlobally(const char* name) = 0;
  virtual int SetLogCallback(LogCallback callback) = 0;
  virtual int SetEngineParameter(const char* name, const char* value) = 0;
  virtual int SetEngineParameter(const char* name, int value) = 0;

 protected:
  ~IScriptingEngine() = default;
};

// The second interface, used by the service program.
class IScriptingEngineEx {
 public:
  // IID_IScriptingEngineEx gives this interface, IID_IScriptingEngine the
  // primary one; 0, or -1 with `out` unchanged.
  virtual int QueryInterface(int id, void** out) = 0;
  virtual int Initialize() = 0;
  // Drops the waiting runs and ends the running ones in stages.
  virtual void Shutdown() = 0;
  // Destroys the engine; called after Shutdown and after the host's own
  // blocking runs have returned.
  virtual void Release() = 0;
  // The variables are copied; the list may be freed when the call returns.
  virtual int RunScriptWithVariables(const char* file, const char* init, ScriptVariable* list) = 0;
  // Queues an asynchronous run; 0 once Shutdown has begun.
  virtual int RunScript(const char* file, const char* init) = 0;
  // Runs on the caller's thread. A non-void exit value is stored as a new
  // value the caller deletes; on an error the answer is 0 and the text is
  // stored as a malloc'ed copy the caller frees.
  virtual int RunScriptBlockingEx(const char* file, const char* init, DataValue** exit_value, char** error_text) = 0;
  virtual int RunScriptBlocking(const char* file, const char* init) = 0;
  virtual int AddExtensionFunction(ExtensionFunction* function) = 0;
  virtual int AddContextFunction(ContextFunction* function) = 0;
  virtual int LoadLibraryGlobally(const char* name) = 0;
  virtual int SetLogCallback(LogCallback callback) = 0;
  // "ScriptPath", "LibraryPath".
  virtual int SetEngineParameter(const char* name, const char* value) = 0;
  // "MaxRunningScripts", "DefaultStackSize", "ShutdownTimeout",
  // "ShutdownGracePeriod".
  virtual int SetEngineParameter(const char* name, int value) = 0;
  // Where the engine writes its counters; null for nowhere. An address does
  // not fit the int parameter, so it has a setter of its own.
  virtual int SetStatisticsBlock(ScriptEngineStatBlock* block) = 0;

 protected:
  ~IScriptingEngineEx() = default;
};

// A new engine, not yet initialised; null when memory runs out.
IScriptingEngine* InstantiateScriptingEngine();
// Destroys an engine made by InstantiateScriptingEngine; null is ignored.
void ReleaseScriptingEngine(IScriptingEngine* engine);

}  // namespace tovra

// A new engine's interface `iid` in *out: 0, or -1 (nothing made) when out is
// null, memory runs out or the engine has no such interface.
extern "C" int CreateTovraScriptEngine(int iid, void** out);
