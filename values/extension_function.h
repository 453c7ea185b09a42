// The extension-library protocol: the function objects through which built-ins,
// the host program and extension libraries offer functions to scripts. It lives
// with the values because every library that exchanges values with scripts
// compiles against both. The two operations of each interface keep their order;
// the objects are never deleted through these interfaces (their owner frees them).
#pragma once

class DataValue;

namespace tovra {

class ScriptContext;

// A function that needs nothing of the calling script.
class ExtensionFunction {
 public:
  // The declaration text, e.g. "int StringLength( string Str )"; it stays valid
  // while the object lives.
  virtual const char* Declaration() = 0;
  // The arguments belong to the caller for the duration of the call; the result
  // is a new value that the caller owns, or null for a void function.
  virtual DataValue* Call(DataValue** args, int argc) = 0;

 protected:
  ~ExtensionFunction() = default;
};

// A function that also receives the calling script context.
class ContextFunction {
 public:
  virtual const char* Declaration() = 0;
  virtual DataValue* Call(ScriptContext* context, DataValue** args, int argc) = 0;

 protected:
  ~ContextFunction() = default;
};

extern "C" {
// A plain function of a string-only extension library: 0 is success, with the
// result text (or null) in *result, which the engine hands back to the library's
// QSReleaseString.
typedef int (*StringExtensionFunction)(const char** argv, int argc, char** result);
// The exports of the string protocol.
typedef const char* (*EnumerateFunctionsProc)(int index);
typedef void (*ReleaseStringProc)(char* text);
// The exports of the object protocol.
typedef ExtensionFunction* (*GetExtensionFunctionProc)(int index);
typedef ContextFunction* (*GetContextFunctionProc)(int index);
// The value-layout number every library exports.
typedef int (*DataVersionProc)();
}

}  // namespace tovra
