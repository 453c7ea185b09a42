// The pool of a run's ended call contexts, shared by the contexts that run
// on its thread: a detail of ScriptContext, for the files that implement it.
#pragma once

#include <cstddef>

#include "script/run/script_context.h"

namespace tovra {

// Last in first out, so that a call at a given depth mostly gets back the
// context it had, with its tables' room. A deep recursion that has returned
// keeps no more than a few of its levels. The kept contexts are linked
// through themselves, so that taking and giving back are a few stores.
class ScriptContext::CallPool {
 public:
  static constexpr std::size_t kKept = 64;
  CallPool() = default;
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;
  ~CallPool() {
    while (ScriptContext* call = Take()) delete call;
  }
  // The last context given back, or null.
  ScriptContext* Take() {
    ScriptContext* call = first_;
    if (call) {
      first_ = call->next_spare_;
      --count_;
    }
    return call;
  }
  // A full pool takes no more: the caller destroys the context instead.
  bool Full() const { return count_ >= kKept; }
  void Keep(ScriptContext* call) {
    call->next_spare_ = first_;
    first_ = call;
    ++count_;
  }

 private:
  ScriptContext* first_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace tovra
