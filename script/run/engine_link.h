// What a running script needs of the engine that owns it. The engine object
// implements this; a context never sees more of it, so the interpreter can be
// driven by a small host in tests.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace tovra {

class ScriptContext;

class EngineLink {
 public:
  // Set once when the engine shuts down: every statement and expression of
  // every script then ends with RC_ABORTED.
  std::atomic<int> abort_flag{0};

  // Hands a text to the host's log callback; answers the callback's result.
  virtual int Log(const std::string& text) = 0;
  // The comma-separated folders searched for script files, read at run start.
  virtual std::string ScriptPath() = 0;
  // Takes over an asynchronous subshell's context and runs it later on a
  // thread of its own (StartThread). False when it cannot.
  virtual bool QueueContext(std::unique_ptr<ScriptContext> context) = 0;
  // Called by an asynchronous run's thread when the run has ended, just before
  // the context is destroyed.
  virtual void OnRunFinished(ScriptContext* context) = 0;
  // Called as every context (a run, a function call, a subshell) is
  // destroyed, so that nothing of the engine still names it.
  virtual void ContextEnded(ScriptContext*) {}
  // The same for the context of a script function's call, which is never
  // an asynchronous run's; called at every call's end.
  virtual void CallEnded(ScriptContext* context) { ContextEnded(context); }

 protected:
  ~EngineLink() = default;
};

}  // namespace tovra
