// The engine's built-in functions: a plain table of 74 functions and a context
// table of 21 that need the calling script, at fixed indexes. Each entry is a
// static object holding its declaration text and its body; an entry whose body
// is not there yet answers no value.
#pragma once

#include "values/extension_function.h"

namespace tovra {

using BuiltinBody = DataValue* (*)(DataValue** args, int argc);
using BuiltinContextBody = DataValue* (*)(ScriptContext* context, DataValue** args, int argc);

class BuiltinFunction final : public ExtensionFunction {
 public:
  constexpr BuiltinFunction(const char* declaration, BuiltinBody body)
      : declaration_(declaration), body_(body) {}
  const char* Declaration() override { return declaration_; }
  DataValue* Call(DataValue** args, int argc) override { return body_ ? body_(args, argc) : nullptr; }

 private:
  const char* declaration_;
  BuiltinBody body_;
};

class BuiltinContextFunction final : public ContextFunction {
 public:
  constexpr BuiltinContextFunction(const char* declaration, BuiltinContextBody body)
      : declaration_(declaration), body_(body) {}
  const char* Declaration() override { return declaration_; }
  DataValue* Call(ScriptContext* context, DataValue** args, int argc) override {
    return body_ ? body_(context, args, argc) : nullptr;
  }

 private:
  const char* declaration_;
  BuiltinContextBody body_;
};

inline constexpr int kBuiltinCount = 74;
inline constexpr int kBuiltinContextCount = 21;

// The plain table's object i (0 to 73), null otherwise.
ExtensionFunction* GetBuiltinFunction(int i);
// The context table's object i (0 to 20), null otherwise.
ContextFunction* GetBuiltinContextFunction(int i);

}  // namespace tovra

// Exported: the declaration of plain built-in i below 74, else of context
// built-in i - 74; null when there is no such object.
extern "C" __attribute__((visibility("default"))) const char* GetExtensionFunctionDeclaration(int i);
