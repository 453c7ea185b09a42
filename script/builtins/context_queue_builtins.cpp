// Named queues taken and released by the calling context. A membership ends
// with its context at the latest: a run's end, or a script function's return.
#include <cstdint>
#include <string>

#include "script/builtins/builtin_args.h"
#include "script/builtins/context_builtins.h"
#include "script/builtins/engine_services.h"
#include "script/run/script_context.h"
#include "script/run/script_scope.h"

namespace tovra {

using namespace builtin;  // the argument helpers

namespace {

// The timeout's low 32 bits taken as unsigned, so that -1 waits without limit.
uint32_t Milliseconds(std::int64_t timeout) { return static_cast<uint32_t>(timeout); }

}  // namespace

DataValue* WaitOnQueueBody(ScriptContext* context, DataValue** args, int argc) {
  EngineServices* engine = CallingEngine(context);
  std::string name;
  std::int64_t timeout = 0;
  if (!engine || argc != 2 || !TextArg(args, argc, 0, name) || !IntArg(args, argc, 1, timeout)) return NewInt(0);
  return NewInt(engine->AcquireQueue(name, Milliseconds(timeout), 1, context) ? 1 : 0);
}

DataValue* WaitOnQueueMultipleBody(ScriptContext* context, DataValue** args, int argc) {
  EngineServices* engine = CallingEngine(context);
  std::string name;
  std::int64_t max = 0, timeout = 0;
  if (!engine || argc != 3 || !TextArg(args, argc, 0, name) || !IntArg(args, argc, 1, max) ||
      !IntArg(args, argc, 2, timeout))
    return NewInt(0);
  // Values below 1 count as 1, also those whose low bits would not.
  const int concurrent = max < 1 ? 1 : max > INT32_MAX ? INT32_MAX : static_cast<int>(max);
  return NewInt(engine->AcquireQueue(name, Milliseconds(timeout), concurrent, context) ? 1 : 0);
}

DataValue* ReleaseQueueBody(ScriptContext* context, DataValue** args, int argc) {
  EngineServices* engine = CallingEngine(context);
  std::string name;
  if (!engine || argc != 1 || !TextArg(args, argc, 0, name)) return NewInt(0);
  return NewInt(engine->LeaveQueue(name, context) ? 1 : 0);
}

}  // namespace tovra
