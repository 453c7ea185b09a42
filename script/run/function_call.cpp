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
bool CollectTexts(const std::vector<DataValue>& args, std::vector<const char*>& texts) {
  for (const DataValue* arg = args.data(); arg != args.data() + args.size(); ++arg) {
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

enum StringCallEnd { string_call_done, string_call_bad_argument, string_call_no_memory, string_call_failed };

// Out of line: the texts it gathers would otherwise take room in the frame of
// every call.
[[gnu::noinline]] StringCallEnd CallStringProcedure(const StringProcedure& procedure,
                                                    const std::vector<DataValue>& args,
                                                    std::unique_ptr<DataValue>& result) {
  std::vector<const char*> texts;
  try {
    if (!CollectTexts(args, texts)) return string_call_bad_argument;
  } catch (const std::bad_alloc&) {
    return string_call_no_memory;
  }
  char* text = nullptr;
  const int status = procedure.procedure(texts.data(), static_cast<int>(texts.size()), &text);
  // The text belongs to the library, also when the call failed.
  std::unique_ptr<char, ReleaseStringProc> owned(text, procedure.release);
  if (status != 0) return string_call_failed;
  result = std::make_unique<DataValue>(text ? text : "");
  return string_call_done;
}

}  // namespace

int ScriptContext::EvaluateCall(const ExprNode* node, ValueHolder& out, std::string& error) {
  const std::string& name = node->name;
  auto fail = [&](const char* head, const char* tail = "") { return FailAt(node, head, name, tail, error); };

  FunctionHandleRef function = scope_.FindFunction(name, node->name_hash);
  if (!function) return fail("Function not found: ");

  int declared = 0, required = 0;
  bool ellipsis = false;
  for (const ArgumentDeclaration* a = function->Arguments(); a; a = a->next.get()) {
    ++declared;
    if (IsEllipsis(*a)) {
      ellipsis = true;
    } else if (a->type.GetBasicType() == bt_void) {
      return fail("Internal error in function: ");
    } else if (!a->default_value) {
      ++required;
    }
  }
  int actual = 0;
  for (const ExprItem* item = node->arguments.get(); item; item = item->next.get()) ++actual;
  if (actual < required) return fail("Too few parameters passed to function: ");
  if (actual > declared && !ellipsis) return fail("Too many arguments passed to function: ");

  // One value per declaration, freed when the call ends however it ends.
  std::vector<DataValue> args;
  args.reserve(static_cast<std::size_t>(declared));
  const ExprItem* item = node->arguments.get();
  for (const ArgumentDeclaration* a = function->Arguments(); a; a = a->next.get()) {
    if (IsEllipsis(*a)) {
      DataValue& rest = args.emplace_back(ArrayType());
      for (; item; item = item->next.get()) {
        ValueHolder value;
        int rc = Evaluate(item->expression.get(), value, error);
        if (rc != RC_OK) return rc;
        rest.Add(value.Get() ? *value.Get() : DataValue());
      }
      continue;
    }
    if (item) {
      ValueHolder holder;
      int rc = Evaluate(item->expression.get(), holder, error);
      if (rc != RC_OK) return rc;
      if (holder.GetMode() == ValueHolder::none) return fail("Unable to cast arguments to function: ");
      args.push_back(holder.TakeValue());
      item = item->next.get();
    } else if (a->default_value) {
      args.push_back(*a->default_value);
    } else {
      return fail("Too few parameters passed to function: ");
    }
    if (!args.back().Cast(&a->type)) return fail("Unable to cast arguments to function: ");
  }
  // The pointer array that extension and context functions take; a script
  // function's call needs none.
  std::vector<DataValue*> argv;
  if (function->Kind() != fh_script && function->Kind() != fh_string) {
    argv.resize(args.size());
    for (std::size_t k = 0; k < args.size(); ++k) argv[k] = &args[k];
  }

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
            call->scope_.DefineArgument("varargs", ArrayType(), std::move(args[k]));
          } else {
            call->scope_.DefineArgument(a->name, a->type, std::move(args[k]));
          }
        }
        const int rc = call->Execute(function->Body(), error, &result);
        if (rc == RC_EXIT) exit_value = call->exit_value;
        if (rc == RC_USER_EXCEPTION) thrown_value = call->thrown_value;
        if (rc != RC_OK && rc != RC_RETURN) return rc;
        break;
      }
      case fh_string:
        switch (CallStringProcedure(*function->String(), args, result)) {
          case string_call_done: break;
          case string_call_bad_argument: return fail("Internal error during function: ");
          case string_call_no_memory: return fail("Memory error during function: ");
          default: return fail("Function call failed: ");
        }
        break;
      default: return fail("Internal error during ", ".");
    }
  } catch (...) {
    return FailAt(node, CallExceptionText(std::current_exception(), name), error);
  }

  if (result) {
    if (!result->Cast(&function->ReturnType()))
      return fail("Unable to cast the returned value of function (", ") to the return type of the function.");
  } else if (function->ReturnType().GetBasicType() != bt_void) {
    return fail("Function (", ") did not return a value.");
  }
  out.SetOwned(std::move(result));
  return RC_OK;
}

}  // namespace tovra
