// The service's one reference to the script engine, guarded by a use count.
// Every call into the engine holds a use for as long as it is inside, so the
// threads that call (receivers, script folders, the scheduler, control
// messages) never find the engine freed under them:
//
//   if (EngineUse engine = reference.Acquire()) engine->RunScript(path, init);
//   else return 0;  // no engine, or it is going away
//
// Close() refuses every use from then on; WaitUnused() returns once the uses
// taken before have all ended. A use is never waited for inside Acquire, so a
// call made from inside the engine cannot deadlock the release.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "script/engine/engine_interfaces.h"

namespace tovra {

class EngineReference;

class EngineUse {
 public:
  EngineUse(EngineUse&& other) noexcept;
  EngineUse(const EngineUse&) = delete;
  EngineUse& operator=(const EngineUse&) = delete;
  ~EngineUse();

  explicit operator bool() const { return engine_ != nullptr; }
  IScriptingEngineEx* operator->() const { return engine_; }

 private:
  friend class EngineReference;
  EngineUse(EngineReference* owner, IScriptingEngineEx* engine) : owner_(owner), engine_(engine) {}

  EngineReference* owner_;
  IScriptingEngineEx* engine_;
};

class EngineReference {
 public:
  // Holds an engine from now on; only while it holds none.
  void Set(IScriptingEngineEx* engine);
  bool Exists();

  // A use of the engine; an empty one while there is none or once Close has
  // been called.
  EngineUse Acquire();

  // Refuses new uses and answers the engine (null when there is none).
  IScriptingEngineEx* Close();
  // After Close: waits until the uses taken before it have ended, then
  // forgets the engine.
  void WaitUnused();

 private:
  friend class EngineUse;
  void EndUse();

  std::mutex lock_;
  std::condition_variable unused_;
  IScriptingEngineEx* engine_ = nullptr;
  bool closed_ = false;
  std::size_t uses_ = 0;
};

}  // namespace tovra
