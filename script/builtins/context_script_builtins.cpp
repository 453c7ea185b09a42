// Running other scripts from a script, and evaluating expression text in the
// calling script.
#include <memory>
#include <string>

#include "script/builtins/builtin_args.h"
#include "script/builtins/context_builtins.h"
#include "script/front/script_parser.h"
#include "script/builtins/engine_services.h"
#include "script/run/script_context.h"
#include "script/run/script_scope.h"

namespace tovra {

using namespace builtin;  // the argument helpers

EngineServices* CallingEngine(ScriptContext* context) {
  return context ? dynamic_cast<EngineServices*>(&context->Engine()) : nullptr;
}

namespace {

// The file and initialization text of RunScript and RunScriptBlocking.
bool RunArguments(DataValue** args, int argc, std::string& file, std::string& init) {
  return argc == 2 && TextArg(args, argc, 0, file) && TextArg(args, argc, 1, init);
}

}  // namespace

DataValue* RunScriptBody(ScriptContext* context, DataValue** args, int argc) {
  std::string file, init;
  EngineServices* engine = CallingEngine(context);
  if (!engine || !RunArguments(args, argc, file, init)) return NewInt(0);
  return NewInt(engine->RunScript(file.c_str(), init.c_str()));
}

DataValue* RunScriptBlockingBody(ScriptContext* context, DataValue** args, int argc) {
  std::string file, init;
  EngineServices* engine = CallingEngine(context);
  if (!engine || !RunArguments(args, argc, file, init)) return NewInt(0);
  // On this thread: the stack guard of the nested run's evaluations ends a
  // run that starts itself again and again.
  return NewInt(engine->RunScriptBlocking(file.c_str(), init.c_str()));
}

DataValue* EvaluateExpressionBody(ScriptContext* context, DataValue** args, int argc) {
  std::string text;
  if (!context || argc != 1 || !TextArg(args, argc, 0, text)) return nullptr;
  std::string error;
  ScriptParser parser;
  const std::unique_ptr<ExprNode> expression = parser.ParseExpressionText(text, error);
  if (!expression) return nullptr;
  // The calling script's own variables; its parse and evaluation messages are
  // not the caller's, who sees only that no value came back.
  ValueHolder value;
  if (context->Evaluate(expression.get(), value, error) != RC_OK) return nullptr;
  return value.Take().release();
}

}  // namespace tovra
