// What a script asks about names and what it makes global.
#include <string>

#include "script/builtins/builtin_args.h"
#include "script/builtins/context_builtins.h"
#include "script/builtins/engine_services.h"
#include "script/run/script_context.h"
#include "script/run/script_scope.h"

namespace tovra {

using namespace builtin;  // the argument helpers

namespace {

bool NameArgument(ScriptContext* context, DataValue** args, int argc, int count, std::string& name) {
  return context && argc == count && TextArg(args, argc, 0, name);
}

}  // namespace

DataValue* IsDefinedBody(ScriptContext* context, DataValue** args, int argc) {
  std::string name;
  return NewInt(NameArgument(context, args, argc, 1, name) && context->Scope().IsDefined(name) ? 1 : 0);
}

DataValue* IsVariableBody(ScriptContext* context, DataValue** args, int argc) {
  std::string name;
  return NewInt(NameArgument(context, args, argc, 1, name) && context->Scope().IsVariable(name) ? 1 : 0);
}

DataValue* IsFunctionBody(ScriptContext* context, DataValue** args, int argc) {
  std::string name;
  return NewInt(NameArgument(context, args, argc, 1, name) && context->Scope().IsFunction(name) ? 1 : 0);
}

DataValue* SetGlobalVariableBody(ScriptContext* context, DataValue** args, int argc) {
  std::string name;
  EngineServices* engine = CallingEngine(context);
  if (!engine || !NameArgument(context, args, argc, 2, name) || !args[1]) return NewInt(0);
  // The root scope takes its lock and keeps a copy private to itself.
  return NewInt(engine->RootScope().SetVariable(name, args[1]) ? 1 : 0);
}

DataValue* MakeFunctionGlobalBody(ScriptContext* context, DataValue** args, int argc) {
  std::string name;
  EngineServices* engine = CallingEngine(context);
  if (!engine || !NameArgument(context, args, argc, 1, name)) return NewInt(0);
  FunctionHandleRef function = context->Scope().FindFunction(name);
  // The handle keeps a library it points into loaded after the scope that
  // loaded it has gone.
  if (!function) return NewInt(0);
  engine->RootScope().AddFunction(name, std::move(function));
  return NewInt(1);
}

}  // namespace tovra
