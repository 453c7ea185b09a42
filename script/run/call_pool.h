// The pool of a run's ended call contexts, shared by the contexts that run
// on its thread: a detail of ScriptContext, for the files that implement it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "script/run/script_context.h"

namespace tovra {

// Last in first out, so that a call at a given depth mostly gets back the
// context it had, with its tables' room. A deep recursion that has returned
// keeps no more than a few of its levels.
class ScriptContext::CallPool {
 public:
  static constexpr std::size_t kKept = 64;
  std::vector<std::unique_ptr<ScriptContext>> spare;
};

}  // namespace tovra
