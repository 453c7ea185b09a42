// One running script: a run the engine started, a call of a script function
// or a subshell. It evaluates expressions, calls functions and executes
// statements of the syntax tree, and turns a run's end into its final message.
//
// A context is used by one thread at a time. Contexts made for a function call
// or a subshell run on their creator's thread and share its stop flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "script/run/engine_link.h"
#include "script/run/function_handle.h"
#include "script/run/int_expression.h"
#include "script/run/lvalue.h"
#include "script/run/result_code.h"
#include "script/run/script_scope.h"
#include "script/run/stack_guard.h"
#include "script/front/source_file_table.h"
#include "script/front/syntax_tree.h"
#include "script/run/value_holder.h"
#include "values/data_type.h"
#include "values/data_value.h"

namespace tovra {

class ScriptContext {
 public:
  ScriptContext(EngineLink& engine, ScriptScope* parent_scope);
  // A call's or subshell's context: a child scope of the creator's, the
  // creator's sources and stop flag.
  explicit ScriptContext(ScriptContext& creator);
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;
  virtual ~ScriptContext();

  // The one operation offered to code outside the engine; no interface is
  // known, so every id answers -1.
  virtual int QueryInterface(int id, void** out);

  // Runs the script (or the asynchronous subshell body) to its end on the
  // calling thread; the final message is left in error_text. Answers 0.
  int RunContext();
  // Starts an asynchronous run on a thread of its own with stack_size bytes of
  // stack (0: the platform's default). The thread runs the context, tells the
  // engine, and destroys the context: on success the thread owns it. False
  // when no thread could be made.
  bool StartThread();
  // Makes this context run a copy of `body` as an asynchronous subshell, from
  // a detached snapshot of its scope chain, and hands it to the engine's
  // queue. False when it already has a body or the engine refuses it.
  static bool QueueSubshell(std::unique_ptr<ScriptContext> context, const StmtNode* body);

  // Asks a running script to stop at its next statement or expression, which
  // then ends with RC_ABORTED and the "Script Aborted" texts as at engine
  // shutdown; safe from any thread.
  void RequestStop() { stop_flag_->store(true, std::memory_order_relaxed); }

  // Statements. `return_slot` is where "return" puts its value; none outside
  // a script function.
  int Execute(const StmtNode* statement, std::string& error, ValueHolder* return_slot);
  // The statements of a block in order, up to the first that does not end
  // with RC_OK, whose code it answers.
  int ExecuteItems(const StmtItem* item, std::string& error, ValueHolder* return_slot) {
    for (; item; item = item->next.get()) {
      const int rc = Execute(item->statement.get(), error, return_slot);
      if (rc != RC_OK) return rc;
    }
    return RC_OK;
  }
  std::string StatementPrefix(const StmtNode* statement) const;

  // Expressions.
  int Evaluate(const ExprNode* node, ValueHolder& out, std::string& error);
  // A condition's value as true or false (false also when it fails). An
  // expression of ints alone takes the short way, once.
  int EvaluateTruth(const ExprNode* node, bool& truth, std::string& error) {
    std::int64_t n = 0;
    if (node && IntOnly(scope_, node, n)) {
      truth = n != 0;
      return RC_OK;
    }
    return EvaluateTruthInGeneral(node, truth, error);
  }
  // Evaluate for an operand or a statement's expression: a call goes to the
  // call without the general steps, after the checks every evaluation opens
  // with, so that a recursion's frames hold no frame of Evaluate for it.
  // A binary expression tries the short way of ints alone, once.
  int EvaluateOperand(const ExprNode* node, ValueHolder& out, std::string& error) {
    if (node && node->kind == ex_binary && MayBeIntOnly(node)) return EvaluateBinaryOperand(node, out, error);
    if (!node || node->kind != ex_call) return Evaluate(node, out, error);
    out.Clear();
    if (Stopping()) return Aborted(node->file, node->line, error);
    CheckStackRoom(stack_floor_);
    const int rc = EvaluateCall(node, out, error);
    if (rc != RC_OK) out.Clear();
    return rc;
  }
  // EvaluateOperand's binary expressions, out of line so that the frames
  // that inline EvaluateOperand (a deep recursion holds them at every level)
  // stay as they are.
  [[gnu::noinline]] int EvaluateBinaryOperand(const ExprNode* node, ValueHolder& out, std::string& error);
  // What EvaluateBinaryOperand does when the short way does not take the
  // expression: the operator's general rules after the opening checks.
  [[gnu::noinline]] int EvaluateBinaryInGeneral(const ExprNode* node, ValueHolder& out, std::string& error);
  int BuildLValue(const ExprNode* node, std::unique_ptr<LValue>& out, std::string& error);
  int ReadLValue(const LValue& target, DataValue& out, std::string& error);
  int GetLValueRef(const LValue* target, basic_type expected, ValueHolder& out, std::string& error);
  int FindLValueRef(const LValue& target, ValueHolder& out);
  bool GetLValueType(const LValue& target, DataType& out);
  int AssignLValue(const LValue& target, const DataValue& value, std::string& error);
  // The variable forms of ReadLValue and AssignLValue; `hash` is HashName(name),
  // `site` the reference's ExprNode::site (0: none).
  int ReadVariable(std::uint64_t site, const std::string& name, std::uint32_t hash, DataValue& out,
                   std::string& error);
  int AssignVariable(std::uint64_t site, const std::string& name, std::uint32_t hash, const DataValue& value,
                     std::string& error);
  std::string ExpressionPrefix(const ExprNode* node) const;

  ScriptScope& Scope() { return scope_; }
  EngineLink& Engine() { return engine_; }
  // The call node of the built-in context function that is running, if any.
  const ExprNode* CurrentCallNode() const { return current_call_node_; }

  std::string script_file;  // as given, white space trimmed (empty for calls and subshells)
  std::string init_text;    // script text that runs before the file
  int stack_size = 0;
  DataValue exit_value;
  std::string error_text;   // the run's final message
  SourceFileTable source_files;
  DataValue thrown_value;   // the value of the last "throw"

 private:
  // A context for a script-function call or a subshell: its scope's parent is
  // this context's scope, it names the same sources and it stops with this one.
  std::unique_ptr<ScriptContext> MakeChild();
  // The contexts of script-function calls that have ended, kept by the run
  // for the calls to come on its thread.
  class CallPool;
  class CallLease;
  CallPool& Pool() { return pool_ ? *pool_ : MakePool(); }
  CallPool& MakePool();
  // A child for a call: a kept one made ready as MakeChild makes a new one,
  // the caller's until it goes to GiveBackCallContext.
  ScriptContext* TakeCallContext();
  // Ends a call's context as its destruction would, and keeps it in the
  // pool it came from.
  static void GiveBackCallContext(ScriptContext* call);
  // The abort and stop check that opens every statement and expression.
  bool Stopping() const {
    return engine_.abort_flag.load(std::memory_order_relaxed) != 0 || stop_flag_->load(std::memory_order_relaxed);
  }
  int Aborted(int32_t file, uint32_t line, std::string& error) const;
  std::string Prefix(int32_t file, uint32_t line) const;
  std::string SourceName(int32_t file) const;

  // Parses and executes (or runs the subshell body); answers the final message.
  std::string RunBody();
  // error = the node's position text and the message; answers rc. Out of
  // line, so that no frame of the evaluation holds the texts.
  [[gnu::noinline, gnu::cold]] int FailAt(const ExprNode* node, std::string_view message, std::string& error,
                                          int rc = RC_ERROR) const;
  [[gnu::noinline, gnu::cold]] int FailAt(const ExprNode* node, std::string_view head, std::string_view name,
                                          std::string_view tail, std::string& error) const;
  [[gnu::noinline, gnu::cold]] int FailStatement(const StmtNode* statement, std::string_view message,
                                                 std::string& error, int rc = RC_ERROR) const;
  [[gnu::noinline]] int EvaluateTruthInGeneral(const ExprNode* node, bool& truth, std::string& error);
  int EvaluateCast(const ExprNode* node, ValueHolder& out, std::string& error);
  int EvaluateConditional(const ExprNode* node, ValueHolder& out, std::string& error);
  int EvaluateIndex(const ExprNode* node, ValueHolder& out, std::string& error);
  int EvaluateUnary(const ExprNode* node, ValueHolder& out, std::string& error);
  int EvaluateBinary(const ExprNode* node, ValueHolder& out, std::string& error);
  int EvaluateAssign(const ExprNode* node, ValueHolder& out, std::string& error);
  int EvaluateThrow(const ExprNode* node, ValueHolder& out, std::string& error);
  int EvaluateCall(const ExprNode* node, ValueHolder& out, std::string& error);
  // The parts of a call that are out of line, so that their locals take no
  // room in the frames of a recursion: binding a script function's
  // arguments, calling the other kinds of function, and the result.
  [[gnu::noinline]] int BindArguments(const ExprNode* node, const FunctionHandle& function, ScriptContext& call,
                                      std::string& error);
  // A call of a function that is held for the call's length: one of the
  // root, or of another kind than a script function.
  [[gnu::noinline]] int EvaluateHeldCall(const ExprNode* node, ScriptScope::FunctionFound found, ValueHolder& out,
                                         std::string& error);
  // What a script function's call does once the function is found, in the
  // frame of the caller.
  [[gnu::always_inline]] int CallScriptFunction(const ExprNode* node, const FunctionHandle& function,
                                                ValueHolder& out, std::string& error);
  int CheckCallable(const ExprNode* node, const FunctionHandle& function, std::string& error) const;
  [[gnu::noinline]] int CallOther(const ExprNode* node, const FunctionHandle& function, FunctionHandleRef& keep,
                                  ValueHolder& out, std::string& error);
  // The runtime error of a call that threw; only inside its catch handler.
  [[gnu::noinline, gnu::cold]] int FailedCall(const ExprNode* node, std::string& error) const;
  template <bool kRest, typename Place, typename Take>
  int EvaluateArguments(const ExprNode* node, const FunctionHandle& function, FunctionHandleRef& keep,
                        std::string& error, Place place, Take take);
  // The returned value checked against the return type, in place.
  [[gnu::noinline]] int CheckResult(const ExprNode* node, const FunctionHandle& function, ValueHolder& result,
                                    std::string& error);

  int ExecuteDefinition(const StmtNode* statement, std::string& error);
  // Out of line: a function's definition is rare beside a variable's, which
  // recursions run through.
  [[gnu::noinline]] int DefineFunction(const Definition& definition);
  int ExecuteUndefine(const StmtNode* statement, std::string& error);
  int ExecuteLoop(const StmtNode* statement, std::string& error, ValueHolder* return_slot);
  int ExecuteSubshell(const StmtNode* statement, std::string& error, ValueHolder* return_slot);
  int ExecuteTry(const StmtNode* statement, std::string& error, ValueHolder* return_slot);

  static void* ThreadProcedure(void* context);

  EngineLink& engine_;
  ScriptScope scope_;
  // The run's own stop flag, or none for a call or subshell context, which
  // lives inside its creator's run and uses its creator's flag, so that a
  // stop reaches whichever of them is running.
  std::unique_ptr<std::atomic<bool>> own_stop_flag_;
  std::atomic<bool>* stop_flag_;
  // The run's call pool, shared by the contexts that run on its thread; the
  // first call of a run that has none makes its own.
  std::unique_ptr<CallPool> own_pool_;
  CallPool* pool_ = nullptr;
  const ExprNode* current_call_node_ = nullptr;
  // For a call's context: the function of the call, when something the call
  // runs in its caller's context might take it from its scope (see
  // EvaluateCall).
  FunctionHandleRef held_function_;
  // StackFloor of the thread that runs this context: a call's context runs
  // on its creator's thread, a run's is read again as the run starts.
  std::uintptr_t stack_floor_ = 0;
  bool async_subshell_ = false;
  // The next context of the pool while this one is kept there.
  ScriptContext* next_spare_ = nullptr;
  std::unique_ptr<StmtNode> subshell_body_;
};

// How a thrown value shows in messages: a string as it is, anything else in
// its script-text form.
std::string ThrownValueText(const DataValue& value);

}  // namespace tovra
