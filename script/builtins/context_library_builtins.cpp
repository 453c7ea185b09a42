// Extension libraries loaded by scripts: into the root scope, where every
// script sees them, or into the calling scope, which unloads them when it ends.
// The name is looked for next to the program and then along "LibraryPath".
#include <string>

#include "script/builtins/builtin_args.h"
#include "script/builtins/context_builtins.h"
#include "script/run/extension_library.h"
#include "script/builtins/engine_services.h"
#include "script/run/script_context.h"
#include "script/run/script_scope.h"

namespace tovra {

using namespace builtin;  // the argument helpers

namespace {

enum class Target { root, calling };

// The library's full path for the call's name argument; empty when the
// arguments do not fit or the library is not found.
std::string FoundLibrary(EngineServices* engine, DataValue** args, int argc) {
  std::string name;
  if (!engine || argc != 1 || !TextArg(args, argc, 0, name)) return {};
  return FindExtensionLibrary(name, engine->LibraryPath());
}

ScriptScope& ScopeOf(EngineServices& engine, ScriptContext* context, Target target) {
  return target == Target::root ? engine.RootScope() : context->Scope();
}

DataValue* Load(ScriptContext* context, DataValue** args, int argc, Target target) {
  EngineServices* engine = CallingEngine(context);
  const std::string path = FoundLibrary(engine, args, argc);
  if (path.empty()) return NewInt(0);
  return NewInt(ScopeOf(*engine, context, target).LoadLibrary(path) ? 1 : 0);
}

DataValue* Free(ScriptContext* context, DataValue** args, int argc, Target target) {
  EngineServices* engine = CallingEngine(context);
  const std::string path = FoundLibrary(engine, args, argc);
  if (path.empty()) return NewInt(0);
  ScopeOf(*engine, context, target).FreeLibrary(path);
  return NewInt(1);
}

}  // namespace

DataValue* LoadLibraryGloballyBody(ScriptContext* context, DataValue** args, int argc) {
  return Load(context, args, argc, Target::root);
}

DataValue* FreeLibraryGloballyBody(ScriptContext* context, DataValue** args, int argc) {
  return Free(context, args, argc, Target::root);
}

DataValue* LoadLibraryBody(ScriptContext* context, DataValue** args, int argc) {
  return Load(context, args, argc, Target::calling);
}

DataValue* FreeLibraryBody(ScriptContext* context, DataValue** args, int argc) {
  return Free(context, args, argc, Target::calling);
}

DataValue* RequiresLibraryBody(ScriptContext* context, DataValue** args, int argc) {
  EngineServices* engine = CallingEngine(context);
  std::string name;
  if (!engine || argc != 1 || !TextArg(args, argc, 0, name)) return NewInt(0);
  const std::string path = FindExtensionLibrary(name, engine->LibraryPath());
  // A thrown text becomes the caller's runtime error, which ends the script
  // unless it is caught.
  if (path.empty()) throw std::string("Unable to find library: " + name);
  ScriptScope& scope = context->Scope();
  if (!scope.IsLibraryLoaded(path) && !scope.LoadLibrary(path)) throw std::string("Unable to load library: " + name);
  return NewInt(1);
}

}  // namespace tovra
