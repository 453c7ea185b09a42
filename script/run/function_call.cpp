// Calls: finding the function, checking and preparing the arguments, and
// dispatching on the kind of the function handle. Whatever a called function
// throws becomes a runtime error of the call.
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "script/run/function_handle.h"
#include "script/run/run_errors.h"
#include "script/run/script_context.h"

namespace tovra {

namespace {

// "..." is declared without name and with type void; an ordinary parameter
// always has a type other than void.
bool IsEllipsis(const ArgumentDeclaration& a) { return a.name.empty() && a.type.GetBasicType() == bt_void; }

DataType ArrayType() {
  DataType type;
  type.SetType(bt_array);
  return type;
}

// Sets the context's current call node for the duration of a call. A context
// function that runs script code may make a call of its own, so the end of
// that inner call gives back the outer node (none at the outermost).
class CallNodeMark {
 public:
  CallNodeMark(const ExprNode*& slot, const ExprNode* node) : slot_(slot), outer_(slot) { slot_ = node; }
  ~CallNodeMark() { slot_ = outer_; }

 private:
  const ExprNode*& slot_;
  const ExprNode* outer_;
};

// The texts of a string-protocol call: each string argument, and each element
// of the "..." array, which must be a defined string. Null when an element is
// anything else.
bool CollectTexts(const std::vector<std::unique_ptr<DataValue>>& args, std::vector<const char*>& texts) {
  for (const auto& arg : args) {
    const char* text = nullptr;
    if (arg->RetrieveValue(text)) {
      texts.push_back(text);
      continue;
    }
    for (int i = 0; i < arg->GetSize(); ++i) {
      DataValue element;
      // The element's text lives in the array, which outlives the call.
      if (!arg->GetValueAt(i, element) || !element.RetrieveValue(text)) return false;
      texts.push_back(text);
    }
  }
  return true;
}

}  // namespace

int ScriptContext::EvaluateCall(const ExprNode* node, ValueHolder& out, std::string& error) {
  const std::string& name = node->name;
  auto fail = [&](const std::string& message) {
    error = ExpressionPrefix(node) + message;
    return RC_ERROR;
  };

  FunctionHandleRef function = scope_.FindFunction(name, node->name_hash);
  if (!function) return fail("Function not found: " + name);

  int declared = 0, required = 0;
  bool ellipsis = false;
  for (const ArgumentDeclaration* a = function->Arguments(); a; a = a->next.get()) {
    ++declared;
    if (IsEllipsis(*a)) {
      ellipsis = true;
    } else if (a->type.GetBasicType() == bt_void) {
      return fail("Internal error in function: " + name);
    } else if (!a->default_value) {
      ++required;
    }
  }
  int actual = 0;
  for (const ExprItem* item = node->arguments.get(); item; item = item->next.get()) ++actual;
  if (actual < required) return fail("Too few parameters passed to function: " + name);
  if (actual > declared && !ellipsis) return fail("Too many arguments passed to function: " + name);

  // One owned value per declaration, freed when the call ends however it ends.
  std::vector<std::unique_ptr<DataValue>> args;
  const ExprItem* item = node->arguments.get();
  for (const ArgumentDeclaration* a = function->Arguments(); a; a = a->next.get()) {
    if (IsEllipsis(*a)) {
      auto rest = std::make_unique<DataValue>(ArrayType());
      for (; item; item = item->next.get()) {
        ValueHolder value;
        int rc = Evaluate(item->expression.get(), value, error);
        if (rc != RC_OK) return rc;
        rest->Add(value.Get() ? *value.Get() : DataValue());
      }
      args.push_back(std::move(rest));
      continue;
    }
    std::unique_ptr<DataValue> value;
    if (item) {
      ValueHolder holder;
      int rc = Evaluate(item->expression.get(), holder, error);
      if (rc != RC_OK) return rc;
      value = holder.Take();
      item = item->next.get();
    } else if (a->default_value) {
      value = std::make_unique<DataValue>(*a->default_value);
    } else {
      return fail("Too few parameters passed to function: " + name);
    }
    if (!value || !value->Cast(&a->type)) return fail("Unable to cast arguments to function: " + name);
    args.push_back(std::move(value));
  }
  std::vector<DataValue*> argv;
  for (auto& arg : args) argv.push_back(arg.get());

  std::unique_ptr<DataValue> result;
  try {
    switch (function->Kind()) {
      case fh_extension: result.reset(function->Extension()->Call(argv.data(), declared)); break;
      case fh_builtin_context: {
        CallNodeMark mark(current_call_node_, node);
        result.reset(function->Context()->Call(this, argv.data(), declared));
        break;
      }
      case fh_context: result.reset(function->Context()->Call(this, argv.data(), declared)); break;
      case fh_script: {
        std::unique_ptr<ScriptContext> call = MakeChild();
        const ArgumentDeclaration* a = function->Arguments();
        for (std::size_t k = 0; a; a = a->next.get(), ++k) {
          if (IsEllipsis(*a)) {
            call->scope_.DefineVariable("varargs", ArrayType(), *args[k]);
          } else {
            call->scope_.DefineVariable(a->name, a->type, *args[k]);
          }
        }
        const int rc = call->Execute(function->Body(), error, &result);
        if (rc == RC_EXIT) exit_value = call->exit_value;
        if (rc == RC_USER_EXCEPTION) thrown_value = call->thrown_value;
        if (rc != RC_OK && rc != RC_RETURN) return rc;
        break;
      }
      case fh_string: {
        const StringProcedure* procedure = function->String();
        std::vector<const char*> texts;
        try {
          if (!CollectTexts(args, texts)) return fail("Internal error during function: " + name);
        } catch (const std::bad_alloc&) {
          return fail("Memory error during function: " + name);
        }
        char* text = nullptr;
        const int status = procedure->procedure(texts.data(), static_cast<int>(texts.size()), &text);
        // The text belongs to the library, also when the call failed.
        std::unique_ptr<char, ReleaseStringProc> owned(text, procedure->release);
        if (status != 0) return fail("Function call failed: " + name);
        result = std::make_unique<DataValue>(text ? text : "");
        break;
      }
      default: return fail("Internal error during " + name + ".");
    }
  } catch (...) {
    return fail(CallExceptionText(std::current_exception(), name));
  }

  if (result) {
    if (!result->Cast(&function->ReturnType()))
      return fail("Unable to cast the returned value of function (" + name +
                  ") to the return type of the function.");
  } else if (function->ReturnType().GetBasicType() != bt_void) {
    return fail("Function (" + name + ") did not return a value.");
  }
  out.SetOwned(std::move(result));
  return RC_OK;
}

}  // namespace tovra
