// Calls: finding the function, checking and preparing the arguments, and
// dispatching on the kind of the function handle. Whatever a called function
// throws becomes a runtime error of the call.
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "script/run/call_pool.h"
#include "script/run/declared_type.h"
#include "script/run/function_handle.h"
#include "script/run/int_expression.h"
#include "script/run/run_errors.h"
#include "script/run/script_context.h"

namespace tovra {

namespace {

// "..." is declared without name and with type void; an ordinary parameter
// always has a type other than void.
bool IsEllipsis(const ArgumentDeclaration& a) { return a.name.empty() && a.type.GetBasicType() == bt_void; }

// Cast, without the call for the common case of a value of the declared
// basic type that has no element type to check.
bool Conforms(DataValue& value, const DataType& type) { return StoresAsIs(type, value) || value.Cast(&type) != 0; }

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
bool CollectTexts(const DataValue* args, int count, std::vector<const char*>& texts) {
  for (const DataValue* arg = args; arg != args + count; ++arg) {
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
[[gnu::noinline]] StringCallEnd CallStringProcedure(const StringProcedure& procedure, const DataValue* args,
                                                    int count, std::unique_ptr<DataValue>& result) {
  std::vector<const char*> texts;
  try {
    if (!CollectTexts(args, count, texts)) return string_call_bad_argument;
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

inline ScriptContext* ScriptContext::TakeCallContext() {
  CallPool& pool = Pool();
  ScriptContext* call = pool.Take();
  if (!call) return MakeChild().release();
  call->scope_.Reuse(&scope_);
  call->stop_flag_ = stop_flag_;
  call->stack_floor_ = stack_floor_;
  call->source_files.CopyFrom(source_files);
  return call;
}

inline void ScriptContext::GiveBackCallContext(ScriptContext* call) {
  CallPool& pool = *call->pool_;
  if (pool.Full()) {
    delete call;
    return;
  }
  // What the context's destruction would do, in the same order.
  call->engine_.CallEnded(call);
  call->scope_.Empty();
  call->exit_value = DataValue();
  call->thrown_value = DataValue();
  call->current_call_node_ = nullptr;
  call->held_function_ = nullptr;
  pool.Keep(call);
}

// A call's context, back to the run's pool however the call ends.
class ScriptContext::CallLease {
 public:
  explicit CallLease(ScriptContext& creator) : call_(creator.TakeCallContext()) {}
  CallLease(const CallLease&) = delete;
  CallLease& operator=(const CallLease&) = delete;
  ~CallLease() { GiveBackCallContext(call_); }
  ScriptContext* operator->() const { return call_; }
  ScriptContext& operator*() const { return *call_; }

 private:
  ScriptContext* call_;
};

// Whether the call may go on to its arguments: a function that can be
// called, given as many arguments as it takes.
inline int ScriptContext::CheckCallable(const ExprNode* node, const FunctionHandle& function,
                                        std::string& error) const {
  if (function.Malformed()) return FailAt(node, "Internal error in function: ", node->name, "", error);
  const auto actual = static_cast<int>(node->argument_count);
  if (actual < function.Required())
    return FailAt(node, "Too few parameters passed to function: ", node->name, "", error);
  if (actual > function.Declared() && !function.TakesRest())
    return FailAt(node, "Too many arguments passed to function: ", node->name, "", error);
  return RC_OK;
}

// A script function's call is the path of every recursion, so its frame
// holds no more than the function, the call's context and the result; the
// arguments are bound out of line, and the other kinds are called there too.
//
// The function is found without a counted reference where it cannot go
// before the call is done. A scope's functions change only through its own
// context (definitions, "undefine", libraries loaded and freed), and the
// scope that holds a handle below the root is this context's or a caller's:
// while the body runs in the call's own context and those below it, all of
// these wait. What runs here first are the arguments, so an argument that
// may run other code (a built-in that loads or frees a library, say) has the
// call's context take the reference before it is evaluated. A handle of the
// root, which other threads change, and one of another kind, whose call may
// unload its library, are held for the whole call by EvaluateHeldCall.
int ScriptContext::EvaluateCall(const ExprNode* node, ValueHolder& out, std::string& error) {
  const ScriptScope::FunctionFound found = scope_.FindCallee(node->site, node->name, node->name_hash);
  if (!found.handle || found.handle->Kind() != fh_script) return EvaluateHeldCall(node, found, out, error);
  return CallScriptFunction(node, *found.handle, out, error);
}

int ScriptContext::EvaluateHeldCall(const ExprNode* node, ScriptScope::FunctionFound found, ValueHolder& out,
                                    std::string& error) {
  FunctionHandleRef keep =
      found.handle ? found.handle->shared_from_this() : found.root->FindRootFunction(node->name, node->name_hash);
  if (!keep) return FailAt(node, "Function not found: ", node->name, "", error);
  if (keep->Kind() == fh_script) return CallScriptFunction(node, *keep, out, error);
  const int rc = CheckCallable(node, *keep, error);
  if (rc != RC_OK) return rc;
  return CallOther(node, *keep, keep, out, error);
}

inline int ScriptContext::CallScriptFunction(const ExprNode* node, const FunctionHandle& function, ValueHolder& out,
                                             std::string& error) {
  int rc = CheckCallable(node, function, error);
  if (rc != RC_OK) return rc;
  CallLease call(*this);
  rc = BindArguments(node, function, *call, error);
  if (rc != RC_OK) return rc;
  try {
    // "return" puts its value where the call's value goes. The statements of
    // a body block run without a frame of the block's own.
    const StmtNode* body = function.Body();
    rc = body && body->kind == st_block ? call->ExecuteItems(body->items.get(), error, &out)
                                        : call->Execute(body, error, &out);
  } catch (...) {
    return FailedCall(node, error);
  }
  if (rc != RC_RETURN && rc != RC_OK) {
    if (rc == RC_EXIT) exit_value = call->exit_value;
    if (rc == RC_USER_EXCEPTION) thrown_value = call->thrown_value;
    return rc;
  }
  if (out.Get() && StoresAsIs(function.ReturnType(), *out.Get())) return RC_OK;
  return CheckResult(node, function, out, error);
}

// Each argument in order, evaluated in the caller's scope and cast to its
// parameter's type, a default where the call gives none, and the rest of
// them as one array for "..."; each is evaluated into `place(declaration)`,
// where it stays, and `take(declaration, value)` is told of it once it
// conforms. Before an argument that may run code of any kind, `keep` is made
// to hold the function (see EvaluateCall); constants, variables and
// expressions of ints alone run none. `kRest` false: the function is known
// to take no "...", which is then not looked for.
template <bool kRest, typename Place, typename Take>
int ScriptContext::EvaluateArguments(const ExprNode* node, const FunctionHandle& function, FunctionHandleRef& keep,
                                     std::string& error, Place place, Take take) {
  auto hold = [&] {
    if (!keep) keep = function.shared_from_this();
  };
  const ExprItem* item = node->arguments.get();
  for (const ArgumentDeclaration* a = function.Arguments(); a; a = a->next.get()) {
    if (kRest && IsEllipsis(*a)) {
      DataValue rest(ArrayType());
      for (; item; item = item->next.get()) {
        ValueHolder value;
        hold();
        const int rc = Evaluate(item->expression.get(), value, error);
        if (rc != RC_OK) return rc;
        rest.Add(value.Get() ? *value.Get() : DataValue());
      }
      DataValue& slot = place(*a);
      slot = std::move(rest);
      take(*a, slot);
      continue;
    }
    const ExprNode* given = item ? item->expression.get() : nullptr;
    std::int64_t n = 0;
    DataValue& value = place(*a);
    if (given && given->kind == ex_constant) {
      // Constants and variables, the most common arguments, need no holder.
      value = given->value;
      item = item->next.get();
    } else if (given && given->kind == ex_variable) {
      if (!scope_.GetVariable(*given, value))
        return FailAt(given, "Variable not defined: ", given->name, "", error);
      item = item->next.get();
    } else if (given && IntOnly(scope_, given, n)) {
      value = DataValue(n);
      item = item->next.get();
    } else if (item) {
      ValueHolder holder;
      hold();
      const int rc = EvaluateOperand(given, holder, error);
      if (rc != RC_OK) return rc;
      if (holder.GetMode() == ValueHolder::none)
        return FailAt(node, "Unable to cast arguments to function: ", node->name, "", error);
      value = holder.TakeValue();
      item = item->next.get();
    } else if (a->default_value) {
      value = *a->default_value;
    } else {
      return FailAt(node, "Too few parameters passed to function: ", node->name, "", error);
    }
    if (!Conforms(value, a->type)) return FailAt(node, "Unable to cast arguments to function: ", node->name, "", error);
    take(*a, value);
  }
  return RC_OK;
}

// A script function's arguments go straight into the scope of its call,
// which the caller's scope, where they are evaluated, cannot see.
int ScriptContext::BindArguments(const ExprNode* node, const FunctionHandle& function, ScriptContext& call,
                                 std::string& error) {
  ScriptScope& callee = call.scope_;
  callee.BeginArguments(function.Serial(), static_cast<unsigned>(function.Declared()));
  if (callee.Resuming() && !function.TakesRest()) {
    // The records of the same function's last call are back in place, one
    // per parameter in order: each value is evaluated into its own record.
    const int rc = EvaluateArguments<false>(
        node, function, call.held_function_, error,
        [&](const ArgumentDeclaration&) -> DataValue& { return callee.ResumeArgument(); },
        [](const ArgumentDeclaration&, DataValue&) {});
    if (rc == RC_OK) callee.EndArguments();
    return rc;
  }
  // The body's references to each parameter are told of its record.
  std::uint32_t k = 0;
  DataValue scratch;
  const int rc = EvaluateArguments<true>(
      node, function, call.held_function_, error, [&](const ArgumentDeclaration&) -> DataValue& { return scratch; },
      [&](const ArgumentDeclaration& a, DataValue& value) {
        const std::uint32_t hash = function.ArgumentHash(k);
        const FunctionHandle::ParameterUse* first = function.UsesOf(k);
        const FunctionHandle::ParameterUse* last = function.UsesOf(k + 1);
        if (IsEllipsis(a)) {
          callee.DefineArgument("varargs", hash, ArrayType(), std::move(value), first, last);
        } else {
          callee.DefineArgument(a.name, hash, a.type, std::move(value), first, last);
        }
        ++k;
      });
  if (rc == RC_OK) callee.EndArguments();
  return rc;
}

int ScriptContext::FailedCall(const ExprNode* node, std::string& error) const {
  return FailAt(node, CallExceptionText(std::current_exception(), node->name), error);
}

int ScriptContext::CheckResult(const ExprNode* node, const FunctionHandle& function, ValueHolder& result,
                               std::string& error) {
  if (result.GetMode() != ValueHolder::none) {
    if (!Conforms(*result.Get(), function.ReturnType()))
      return FailAt(node, "Unable to cast the returned value of function (", node->name,
                    ") to the return type of the function.", error);
  } else if (function.ReturnType().GetBasicType() != bt_void) {
    return FailAt(node, "Function (", node->name, ") did not return a value.", error);
  }
  return RC_OK;
}

// Functions of the host and of libraries take their arguments as an array
// of values, one per declaration; `keep` holds the function.
int ScriptContext::CallOther(const ExprNode* node, const FunctionHandle& function, FunctionHandleRef& keep,
                             ValueHolder& out, std::string& error) {
  const std::string& name = node->name;
  auto fail = [&](const char* head, const char* tail = "") { return FailAt(node, head, name, tail, error); };
  const int declared = function.Declared();
  // The arguments of the common short calls stay in the frame.
  constexpr int kFrameArguments = 4;
  DataValue frame_args[kFrameArguments];
  DataValue* frame_argv[kFrameArguments];
  std::vector<DataValue> heap_args;
  std::vector<DataValue*> heap_argv;
  DataValue* args = frame_args;
  DataValue** argv = declared > 0 ? frame_argv : nullptr;  // none for a call without parameters
  if (declared > kFrameArguments) {
    heap_args.resize(static_cast<std::size_t>(declared));
    heap_argv.resize(static_cast<std::size_t>(declared));
    args = heap_args.data();
    argv = heap_argv.data();
  }
  int count = 0;
  const int rc = EvaluateArguments<true>(
      node, function, keep, error, [&](const ArgumentDeclaration&) -> DataValue& { return args[count++]; },
      [](const ArgumentDeclaration&, DataValue&) {});
  if (rc != RC_OK) return rc;
  // The pointer array that extension and context functions take.
  for (int k = 0; k < count; ++k) argv[k] = &args[k];

  std::unique_ptr<DataValue> result;
  try {
    switch (function.Kind()) {
      case fh_extension: result.reset(function.Extension()->Call(argv, declared)); break;
      case fh_builtin_context: {
        CallNodeMark mark(current_call_node_, node);
        result.reset(function.Context()->Call(this, argv, declared));
        break;
      }
      case fh_context: result.reset(function.Context()->Call(this, argv, declared)); break;
      case fh_string:
        switch (CallStringProcedure(*function.String(), args, count, result)) {
          case string_call_done: break;
          case string_call_bad_argument: return fail("Internal error during function: ");
          case string_call_no_memory: return fail("Memory error during function: ");
          default: return fail("Function call failed: ");
        }
        break;
      default: return fail("Internal error during ", ".");
    }
  } catch (...) {
    return FailedCall(node, error);
  }
  out.SetOwned(std::move(result));
  return CheckResult(node, function, out, error);
}

}  // namespace tovra
