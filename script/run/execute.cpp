// The statement executor: every statement form, with what each result code
// does in loops, subshells and try/catch.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "script/run/function_handle.h"
#include "script/run/int_expression.h"
#include "script/run/run_errors.h"
#include "script/run/script_context.h"
#include "script/run/stack_guard.h"

namespace tovra {

// The branch that an "if" takes runs in the same frame, as the next round.
int ScriptContext::Execute(const StmtNode* statement, std::string& error, ValueHolder* return_slot) {
  // One holder for every case, so that a deep recursion's frames keep one.
  ValueHolder value;
  for (;;) {
    if (Stopping()) return Aborted(statement ? statement->file : 0, statement ? statement->line : 0, error);
    if (!statement) return RC_OK;
    CheckStackRoom(stack_floor_);
    switch (statement->kind) {
      case st_empty: return RC_OK;
      case st_expression: return EvaluateOperand(statement->expression.get(), value, error);
      case st_definition: return ExecuteDefinition(statement, error);
      case st_undefine: return ExecuteUndefine(statement, error);
      case st_while: return ExecuteLoop(statement, error, return_slot);
      case st_if: {
        bool taken = false;
        int rc = EvaluateTruth(statement->condition.get(), taken, error);
        if (rc != RC_OK) return rc;
        statement = taken ? statement->body.get() : statement->else_branch.get();
        continue;
      }
      case st_block: return ExecuteItems(statement->items.get(), error, return_slot);
      case st_subshell: return ExecuteSubshell(statement, error, return_slot);
      case st_exit:
        if (statement->expression) {
          int rc = Evaluate(statement->expression.get(), value, error);
          if (rc != RC_OK) return rc;
          exit_value = value.Get() ? *value.Get() : DataValue();
        }
        return RC_EXIT;
      case st_break: return RC_BREAK;
      case st_continue: return RC_CONTINUE;
      case st_return: {
        if (!return_slot)
          return FailStatement(statement, "\"return\" command outside of a function definition.", error);
        if (const ExprNode* expression = statement->expression.get()) {
          // A variable of the call's own scope is copied into the slot as it is.
          if (expression->kind == ex_variable) {
            if (const VariableRecord* record = scope_.SiteVariable(*expression)) {
              return_slot->SetOwned(record->value);
              return RC_RETURN;
            }
          }
          // An expression of ints alone, as EvaluateOperand takes it, in
          // this frame.
          std::int64_t n = 0;
          const bool binary = expression->kind == ex_binary && MayBeIntOnly(expression);
          if (binary && IntOnly(scope_, expression, n)) {
            return_slot->SetOwned(DataValue(n));
            return RC_RETURN;
          }
          // Straight into the slot; what it borrows from the ending call is copied.
          int rc = binary ? EvaluateBinaryInGeneral(expression, *return_slot, error)
                          : EvaluateOperand(expression, *return_slot, error);
          if (rc != RC_OK) return rc;
          return_slot->MakeOwned();
        }
        return RC_RETURN;
      }
      case st_for: return ExecuteLoop(statement, error, return_slot);
      case st_try: return ExecuteTry(statement, error, return_slot);
      default: return FailStatement(statement, "Internal Error", error, RC_INTERNAL);
    }
  }
}

int ScriptContext::FailStatement(const StmtNode* statement, std::string_view message, std::string& error,
                                 int rc) const {
  error = StatementPrefix(statement);
  error += message;
  return rc;
}

int ScriptContext::ExecuteDefinition(const StmtNode* statement, std::string& error) {
  const Definition* definition = statement->definition.get();
  if (definition && definition->kind == def_function) return DefineFunction(*definition);
  if (!definition || definition->kind != def_variable) {
    return FailStatement(statement, "Internal Error - unknown definition", error, RC_INTERNAL);
  }
  for (const VariableDeclarator* v = definition->variables.get(); v; v = v->next.get()) {
    std::unique_ptr<DataValue> value;
    if (v->initial_value) {
      ValueHolder holder;
      int rc = EvaluateOperand(v->initial_value.get(), holder, error);
      if (rc != RC_OK) return rc;
      value = holder.Take();
    } else {
      value = std::make_unique<DataValue>(definition->type);
    }
    if (!value || !value->Cast(&definition->type)) {
      return FailStatement(statement, "Unable to cast value to the type of the variable.", error);
    }
    scope_.DefineVariable(v->name, definition->type, *value);
  }
  return RC_OK;
}

int ScriptContext::DefineFunction(const Definition& definition) {
  FunctionHandle::Signature signature{DeepCopy(definition.arguments.get()), definition.type};
  scope_.AddFunction(definition.name, FunctionHandle::MakeScript(DeepCopy(definition.body.get()), std::move(signature)));
  return RC_OK;
}

int ScriptContext::ExecuteUndefine(const StmtNode* statement, std::string& error) {
  std::unique_ptr<LValue> target;
  int rc = BuildLValue(statement->expression.get(), target, error);
  if (rc != RC_OK) return rc;
  if (target->kind == lv_variable) {
    scope_.Undefine(target->name);
    return RC_OK;
  }
  ValueHolder container;
  if (FindLValueRef(*target->inner, container) != RC_OK) return RC_OK;
  const DataValue* c = container.Get();
  if (target->kind == lv_key) {
    container.Get()->RemoveKey(target->name.c_str());
    return RC_OK;
  }
  DataValue element;
  if (target->index < 0 || !c->GetValueAt(target->index, element)) return RC_OK;
  // The other elements keep their indexes; the array ends after the last of them.
  DataType array_type;
  array_type.SetType(bt_array);
  DataValue rest(array_type);
  for (int i = 0; i < c->GetSize(); ++i)
    if (i != target->index && c->GetValueAt(i, element)) rest.SetAt(i, element);
  container.Clear();
  std::string message;
  if (AssignLValue(*target->inner, rest, message) != RC_OK) {
    error = StatementPrefix(statement) + message;
    return RC_ERROR;
  }
  return RC_OK;
}

// "while", "do" ... "while" and "for": a condition that is not true ends the
// loop, "break" ends it with RC_OK, "continue" goes on to the next round.
int ScriptContext::ExecuteLoop(const StmtNode* statement, std::string& error, ValueHolder* return_slot) {
  const bool is_for = statement->kind == st_for;
  ValueHolder scratch;
  if (is_for && statement->init) {
    int rc = Evaluate(statement->init.get(), scratch, error);
    if (rc != RC_OK) return rc;
  }
  for (bool first = true;; first = false) {
    const bool test = is_for ? statement->condition != nullptr : !(statement->flag == 1 && first);
    if (test) {
      bool holds = false;
      int rc = EvaluateTruth(statement->condition.get(), holds, error);
      if (rc != RC_OK) return rc;
      if (!holds) return RC_OK;
    }
    int rc = Execute(statement->body.get(), error, return_slot);
    if (rc == RC_BREAK) return RC_OK;
    if (rc != RC_OK && rc != RC_CONTINUE) return rc;
    if (is_for && statement->step) {
      rc = Evaluate(statement->step.get(), scratch, error);
      if (rc != RC_OK) return rc;
    }
  }
}

int ScriptContext::ExecuteSubshell(const StmtNode* statement, std::string& error,
                                   ValueHolder* return_slot) {
  std::unique_ptr<ScriptContext> shell = MakeChild();
  if (statement->flag == 1) {
    // The body runs later on a thread of its own, from a snapshot of what it sees now.
    QueueSubshell(std::move(shell), statement->body.get());
    return RC_OK;
  }
  const int rc = shell->Execute(statement->body.get(), error, return_slot);
  if (rc == RC_EXIT) exit_value = shell->exit_value;
  if (rc == RC_USER_EXCEPTION) thrown_value = shell->thrown_value;
  return rc;
}

int ScriptContext::ExecuteTry(const StmtNode* statement, std::string& error, ValueHolder* return_slot) {
  int rc;
  try {
    rc = Execute(statement->body.get(), error, return_slot);
  } catch (...) {
    error = RunExceptionText(std::current_exception(), script_file, init_text);
    rc = RC_ERROR;
  }
  DataValue caught;
  if (rc == RC_INTERNAL || rc == RC_ERROR) {
    caught = DataValue(error);
  } else if (rc == RC_USER_EXCEPTION) {
    caught = thrown_value;
  } else {
    return rc;
  }
  for (const CatchClause* clause = statement->catches.get(); clause; clause = clause->next.get()) {
    // Each clause tests its own copy, so a cast that fails half-way leaves
    // nothing converted for the clauses after it.
    DataValue bound = caught;
    if (clause->type) {
      if (!bound.Cast(&*clause->type)) continue;
      if (!clause->variable.empty()) scope_.SetVariable(clause->variable, &bound);
    }
    const std::string saved_error = error;
    const DataValue saved_thrown = thrown_value;
    error.clear();
    thrown_value = DataValue();
    const int handled = Execute(clause->handler.get(), error, return_slot);
    if (handled != RC_RETHROW) return handled;
    error = saved_error;
    thrown_value = saved_thrown;
    return rc;
  }
  return rc;
}

}  // namespace tovra
