// What the context built-ins need of the engine that runs the calling script:
// runs of other scripts, named queues, the root scope for libraries and
// globals, and engine parameters. The engine implements it; the built-ins see
// no more of the engine than this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovra {

class ScriptContext;
class ScriptScope;

class EngineServices {
 public:
  // As the engine's own RunScript and RunScriptBlocking.
  virtual int RunScript(const char* file, const char* init) = 0;
  virtual int RunScriptBlocking(const char* file, const char* init) = 0;

  // Named queues, by the calling context; a timeout of NamedQueues::kForever
  // waits without limit.
  virtual bool AcquireQueue(const std::string& name, uint32_t timeout_ms, int max_concurrent,
                            ScriptContext* context) = 0;
  virtual bool LeaveQueue(const std::string& name, ScriptContext* context) = 0;

  virtual ScriptScope& RootScope() = 0;
  // The comma-separated folders searched for script files and for libraries.
  virtual std::string ScriptPath() = 0;
  virtual std::string LibraryPath() = 0;

  virtual int SetEngineParameter(const char* name, const char* value) = 0;
  virtual int SetEngineParameter(const char* name, int value) = 0;
  virtual int MaxRunningScripts() = 0;
  virtual size_t RunningCount() = 0;
  virtual size_t QueuedCount() = 0;
  virtual uint32_t CompletedCount() = 0;
  // UTC at Initialize in 100-nanosecond units since 1 January 1601.
  virtual int64_t StartTime() const = 0;

 protected:
  ~EngineServices() = default;
};

}  // namespace tovra
