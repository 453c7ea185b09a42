// Bodies of the built-in functions that need the calling script context: runs
// of other scripts, extension libraries, names, named queues, where the call
// is, engine parameters and diagnostics, and expression text.
#pragma once

class DataValue;

namespace tovra {

class ScriptContext;
class EngineServices;

// The engine that runs the calling script; null when the context belongs to
// some other host (then the engine's functions give their failure result).
EngineServices* CallingEngine(ScriptContext* context);

DataValue* RunScriptBody(ScriptContext* context, DataValue** args, int argc);
DataValue* RunScriptBlockingBody(ScriptContext* context, DataValue** args, int argc);
DataValue* EvaluateExpressionBody(ScriptContext* context, DataValue** args, int argc);

DataValue* LoadLibraryGloballyBody(ScriptContext* context, DataValue** args, int argc);
DataValue* FreeLibraryGloballyBody(ScriptContext* context, DataValue** args, int argc);
DataValue* LoadLibraryBody(ScriptContext* context, DataValue** args, int argc);
DataValue* FreeLibraryBody(ScriptContext* context, DataValue** args, int argc);
// Throws "Unable to find library: <name>" or "Unable to load library: <name>".
DataValue* RequiresLibraryBody(ScriptContext* context, DataValue** args, int argc);

DataValue* IsDefinedBody(ScriptContext* context, DataValue** args, int argc);
DataValue* IsVariableBody(ScriptContext* context, DataValue** args, int argc);
DataValue* IsFunctionBody(ScriptContext* context, DataValue** args, int argc);
DataValue* SetGlobalVariableBody(ScriptContext* context, DataValue** args, int argc);
DataValue* MakeFunctionGlobalBody(ScriptContext* context, DataValue** args, int argc);

DataValue* WaitOnQueueBody(ScriptContext* context, DataValue** args, int argc);
DataValue* WaitOnQueueMultipleBody(ScriptContext* context, DataValue** args, int argc);
DataValue* ReleaseQueueBody(ScriptContext* context, DataValue** args, int argc);

DataValue* ThisScriptBody(ScriptContext* context, DataValue** args, int argc);
DataValue* ThisLineNumberBody(ScriptContext* context, DataValue** args, int argc);
DataValue* InternalDiagnosticsBody(ScriptContext* context, DataValue** args, int argc);
DataValue* SetEngineParameterBody(ScriptContext* context, DataValue** args, int argc);
DataValue* EngineStartTimeBody(ScriptContext* context, DataValue** args, int argc);

}  // namespace tovra
