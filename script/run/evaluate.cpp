// Evaluation of expression nodes: constants, variables, indexes, casts, the
// operators, the conditional, assignments and "throw". Calls are in
// function_call.cpp, assignment targets in lvalue.cpp, the short way through
// expressions of ints alone in int_expression.cpp.
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "script/run/declared_type.h"
#include "script/run/int_expression.h"
#include "script/run/script_context.h"
#include "script/run/stack_guard.h"
#include "values/value_text.h"

namespace tovra {

namespace {

constexpr const char* kNonInteger = "Non-integer operand. Operation defined only for integers.";

std::int64_t IntOf(const DataValue* v) {
  std::int64_t n = 0;
  v->RetrieveValue(n);
  return n;
}

int SetInt(ValueHolder& out, std::int64_t n) {
  out.SetOwned(DataValue(n));
  return RC_OK;
}

// "+" of two values of one basic type; false for any other pair.
bool AddValues(const DataValue* a, const DataValue* b, DataValue& sum) {
  if (!a || !b || a->GetBasicType() != b->GetBasicType()) return false;
  switch (a->GetBasicType()) {
    case bt_string: {
      std::string_view left, right;
      a->RetrieveValue(left);
      b->RetrieveValue(right);
      sum = DataValue(left, right);
      return true;
    }
    case bt_int: sum = DataValue(Add(IntOf(a), IntOf(b))); return true;
    case bt_array: {
      sum = *a;
      const int base = a->GetSize();
      for (int i = 0; i < b->GetSize(); ++i) {
        DataValue element;
        if (b->GetValueAt(i, element)) sum.SetAt(base + i, element);
      }
      return true;
    }
    case bt_map: {
      sum = *a;
      std::string key;
      DataValue value;
      for (POSITION at = b->GetStartPosition(); at;) {
        b->GetNextAssoc(at, key, value);
        sum.SetAt(key.c_str(), value);
      }
      return true;
    }
    default: return false;
  }
}

// True for an expression whose evaluation changes no variable and runs no
// script code: constants and variables, and indexes, casts and operators
// (other than increments) over them.
bool ChangesNoVariable(const ExprNode* node) {
  if (!node) return true;
  switch (node->kind) {
    case ex_constant:
    case ex_variable: return true;
    case ex_index:
    case ex_binary:
    case ex_conditional:
      return ChangesNoVariable(node->first.get()) && ChangesNoVariable(node->second.get()) &&
             ChangesNoVariable(node->third.get());
    case ex_cast: return ChangesNoVariable(node->first.get());
    case ex_unary:
      return (node->op == op_not || node->op == op_negate) && ChangesNoVariable(node->first.get());
    default: return false;
  }
}

// A constant's or a variable's value read where it lives, without a round
// trip through Evaluate: constants always, variables when this scope holds
// them (by the reference's remembered record). Null for any other operand,
// which the caller evaluates. Valid until the next step that may change a
// variable.
const DataValue* InPlace(ScriptScope& scope, const ExprNode* node) {
  if (!node) return nullptr;
  if (node->kind == ex_constant) return &node->value;
  if (node->kind != ex_variable) return nullptr;
  const VariableRecord* record = scope.SiteVariable(*node);
  return record ? &record->value : nullptr;
}

// Evaluate for an operand, with constants and this scope's variables copied
// straight from where they live.
int Operand(ScriptContext& context, const ExprNode* node, ValueHolder& out, std::string& error) {
  if (const DataValue* value = InPlace(context.Scope(), node)) {
    out.SetOwned(*value);
    return RC_OK;
  }
  return context.EvaluateOperand(node, out, error);
}

// The same for an element stored by index into a variable declared `type`.
bool ElementStoresAsIs(const DataType& type, const DataValue& value) {
  const basic_type declared = type.GetBasicType();
  if (declared == bt_dynamic) return true;
  return declared == bt_array && (!type.SubType() || StoresAsIs(*type.SubType(), value));
}

}  // namespace

std::string ThrownValueText(const DataValue& value) {
  std::string text;
  if (value.RetrieveValue(text)) return text;
  return DataValueToStringExpression(&value);
}

// The cases of Evaluate that no loop or call of the common programs needs
// are out of line, and so are the error texts, so that the frames of a deep
// recursion stay small.
int ScriptContext::Evaluate(const ExprNode* node, ValueHolder& out, std::string& error) {
  out.Clear();
  if (Stopping()) return Aborted(node ? node->file : 0, node ? node->line : 0, error);
  CheckStackRoom(stack_floor_);
  if (!node) return FailAt(nullptr, "Internal error while evaluating expression.", error, RC_INTERNAL);
  int rc;
  switch (node->kind) {
    case ex_constant: out.SetOwned(node->value); return RC_OK;
    case ex_variable:
      if (scope_.GetVariable(*node, out.Slot())) return RC_OK;
      out.Clear();
      return FailAt(node, "Variable not defined: ", node->name, "", error);
    case ex_call: rc = EvaluateCall(node, out, error); break;
    case ex_index: rc = EvaluateIndex(node, out, error); break;
    case ex_cast: rc = EvaluateCast(node, out, error); break;
    case ex_unary: {
      std::int64_t n = 0;
      const bool step = node->op != op_not && node->op != op_negate;
      if (step ? StepInPlace(scope_, node, n) : IntOnly(scope_, node, n)) return SetInt(out, n);
      rc = EvaluateUnary(node, out, error);
      break;
    }
    case ex_binary: {
      std::int64_t n = 0;
      if (MayBeIntOnly(node) && IntOnly(scope_, node, n)) return SetInt(out, n);
      rc = EvaluateBinary(node, out, error);
      break;
    }
    case ex_conditional: rc = EvaluateConditional(node, out, error); break;
    case ex_assign: rc = EvaluateAssign(node, out, error); break;
    case ex_throw: rc = EvaluateThrow(node, out, error); break;
    default: return FailAt(node, "Internal error while evaluating expression.", error, RC_INTERNAL);
  }
  if (rc != RC_OK) out.Clear();
  return rc;
}

int ScriptContext::EvaluateBinaryOperand(const ExprNode* node, ValueHolder& out, std::string& error) {
  std::int64_t n = 0;
  if (IntOnly(scope_, node, n)) return SetInt(out, n);
  return EvaluateBinaryInGeneral(node, out, error);
}

int ScriptContext::EvaluateBinaryInGeneral(const ExprNode* node, ValueHolder& out, std::string& error) {
  out.Clear();
  if (Stopping()) return Aborted(node->file, node->line, error);
  CheckStackRoom(stack_floor_);
  const int rc = EvaluateBinary(node, out, error);
  if (rc != RC_OK) out.Clear();
  return rc;
}

// After EvaluateTruth's short way: a binary expression goes on to the
// operator's general rules without a second try.
int ScriptContext::EvaluateTruthInGeneral(const ExprNode* node, bool& truth, std::string& error) {
  ValueHolder value;
  int rc;
  if (node && node->kind == ex_binary && !Stopping()) {
    CheckStackRoom(stack_floor_);
    rc = EvaluateBinary(node, value, error);
  } else {
    rc = Evaluate(node, value, error);
  }
  truth = rc == RC_OK && value.Get() && value.Get()->IsTrue();
  return rc;
}

int ScriptContext::FailAt(const ExprNode* node, std::string_view message, std::string& error, int rc) const {
  error = ExpressionPrefix(node);
  error += message;
  return rc;
}

int ScriptContext::FailAt(const ExprNode* node, std::string_view head, std::string_view name, std::string_view tail,
                          std::string& error) const {
  error = ExpressionPrefix(node);
  error.append(head).append(name).append(tail);
  return RC_ERROR;
}

int ScriptContext::EvaluateCast(const ExprNode* node, ValueHolder& out, std::string& error) {
  int rc = Evaluate(node->first.get(), out, error);
  if (rc != RC_OK) return rc;
  if (out.GetMode() == ValueHolder::none) return FailAt(node, "Cast of expression failed", error);
  DataValue value = out.TakeValue();
  if (!value.Cast(&node->type)) return FailAt(node, "Cast of expression failed", error);
  out.SetOwned(std::move(value));
  return RC_OK;
}

int ScriptContext::EvaluateConditional(const ExprNode* node, ValueHolder& out, std::string& error) {
  ValueHolder condition;
  int rc = Evaluate(node->first.get(), condition, error);
  if (rc != RC_OK) return rc;
  const bool taken = condition.Get() && condition.Get()->IsTrue();
  return Evaluate(taken ? node->second.get() : node->third.get(), out, error);
}

// The container is read in place (not copied) only when the index is too, so
// that no evaluation runs between reading it and indexing it.
int ScriptContext::EvaluateIndex(const ExprNode* node, ValueHolder& out, std::string& error) {
  ValueHolder base, index;
  const DataValue* i = InPlace(scope_, node->second.get());
  const DataValue* b = i ? InPlace(scope_, node->first.get()) : nullptr;
  if (!b) {
    int rc = Evaluate(node->first.get(), base, error);
    if (rc != RC_OK) return rc;
    b = base.Get();
  }
  if (!i) {
    int rc = Evaluate(node->second.get(), index, error);
    if (rc != RC_OK) return rc;
    i = index.Get();
  }
  const char* message;
  DataValue element;
  if (Is(b, bt_array)) {
    int at = 0;
    if (!Is(i, bt_int)) {
      message = "Invalid array index.";
    } else if (i->RetrieveValue(at), at >= 0 && b->GetValueAt(at, element)) {
      out.SetOwned(std::move(element));
      return RC_OK;
    } else {
      message = "Unable to evaluate array expression.";
    }
  } else if (Is(b, bt_map)) {
    const char* key = nullptr;
    if (!Is(i, bt_string)) {
      message = "Invalid map index.";
    } else if (i->RetrieveValue(key), b->GetValueAt(key, element)) {
      out.SetOwned(std::move(element));
      return RC_OK;
    } else {
      message = "Unable to evaluate map expression.";
    }
  } else {
    message = Is(i, bt_int) ? "Integer index on non-array." : Is(i, bt_string) ? "String index on non-map."
                                                                               : "Invalid indexed expression.";
  }
  return FailAt(node, message, error);
}

int ScriptContext::EvaluateUnary(const ExprNode* node, ValueHolder& out, std::string& error) {
  switch (node->op) {
    case op_not:
    case op_negate: {
      int rc = Evaluate(node->first.get(), out, error);
      if (rc != RC_OK) return rc;
      const DataValue* v = out.Get();
      if (!Is(v, bt_int)) {
        return FailAt(node, node->op == op_not ? "Operator 'not' applied to non-integral value."
                                               : "Unary minus applied to non-integral value.", error);
      }
      const std::int64_t n = IntOf(v);
      return SetInt(out, node->op == op_not ? (n == 0 ? 1 : 0) : Sub(0, n));
    }
    case op_pre_increment:
    case op_pre_decrement:
    case op_post_increment:
    case op_post_decrement: {
      // A plain variable needs no target record.
      const ExprNode* variable = node->first && node->first->kind == ex_variable ? node->first.get() : nullptr;
      const bool up = node->op == op_pre_increment || node->op == op_post_increment;
      const bool prefix_form = node->op == op_pre_increment || node->op == op_pre_decrement;
      std::unique_ptr<LValue> target;
      if (!variable) {
        int rc = BuildLValue(node->first.get(), target, error);
        if (rc != RC_OK) return rc;
      }
      DataValue current;
      std::string message;
      if ((variable ? ReadVariable(variable->site, variable->name, variable->name_hash, current, message)
                    : ReadLValue(*target, current, message)) != RC_OK) {
        return FailAt(node, message, error);
      }
      if (!Is(&current, bt_int)) {
        return FailAt(node, "Increment/Decrement operator applied to non-integer.", error);
      }
      const std::int64_t old_value = IntOf(&current);
      const std::int64_t new_value = up ? Add(old_value, 1) : Sub(old_value, 1);
      if ((variable ? AssignVariable(variable->site, variable->name, variable->name_hash, DataValue(new_value), message)
                    : AssignLValue(*target, DataValue(new_value), message)) != RC_OK) {
        return FailAt(node, message, error);
      }
      return SetInt(out, prefix_form ? new_value : old_value);
    }
    default: return FailAt(node, "Undefined operator.", error);
  }
}

// Constants and variables of this scope are read in place. Two ints take the
// short way; every other pair the operator's general rules.
int ScriptContext::EvaluateBinary(const ExprNode* node, ValueHolder& out, std::string& error) {
  ValueHolder left, right;
  const int op = node->op;
  if (op == op_sequence) {
    int rc = Evaluate(node->first.get(), left, error);
    if (rc != RC_OK) return rc;
    return Evaluate(node->second.get(), out, error);
  }
  const DataValue* l = InPlace(scope_, node->first.get());
  if (!l) {
    int rc = EvaluateOperand(node->first.get(), left, error);
    if (rc != RC_OK) return rc;
    l = left.Get();
  }
  if (op == op_and || op == op_or) {
    const bool left_true = l && l->IsTrue();
    if (op == op_and && !left_true) return SetInt(out, 0);
    if (op == op_or && left_true) return SetInt(out, 1);
  }
  const DataValue* r = InPlace(scope_, node->second.get());
  if (!r) {
    // The right side may change the variable that the left was read from.
    if (l != left.Get() && node->first->kind == ex_variable) {
      left.SetOwned(*l);
      l = left.Get();
    }
    int rc = EvaluateOperand(node->second.get(), right, error);
    if (rc != RC_OK) return rc;
    r = right.Get();
  }
  if (Is(l, bt_int) && Is(r, bt_int)) {
    std::int64_t n = 0;
    if (!IntOperation(op, IntOf(l), IntOf(r), n)) return FailAt(node, "Undefined operator.", error);
    return SetInt(out, n);
  }
  switch (op) {
    case '+': {
      DataValue sum;
      if (!AddValues(l, r, sum)) {
        return FailAt(node, "Unable to add operands.", error);
      }
      out.SetOwned(std::move(sum));
      return RC_OK;
    }
    case op_and:
    case op_or:
    case '-':
    case '*':
    case '/':
    case '%': return FailAt(node, kNonInteger, error);
    case '<':
    case '>':
    case op_less_equal:
    case op_greater_equal: {
      if (!Is(l, bt_string) || !Is(r, bt_string)) return FailAt(node, "Unable to compare operands.", error);
      const char* a = nullptr;
      const char* b = nullptr;
      l->RetrieveValue(a);
      r->RetrieveValue(b);
      const int order = std::strcmp(a, b);  // compares as unsigned characters
      const bool result = op == '<' ? order < 0 : op == '>' ? order > 0 : op == op_less_equal ? order <= 0 : order >= 0;
      return SetInt(out, result);
    }
    case op_equal:
    case op_not_equal: {
      // A missing value (a void function's result) equals nothing, not even itself.
      const bool equal = l && r && *l == *r;
      return SetInt(out, (op == op_equal) == equal);
    }
    default: return FailAt(node, "Undefined operator.", error);
  }
}

// A plain variable as target needs no target record, and neither does an
// element of a variable, `v[i] = x`. Variables of this scope and the arrays
// they hold are stored into in place when the declared type takes the value
// as it is. `s += t` on a text of this scope appends in place, when t cannot
// change any variable first.
int ScriptContext::EvaluateAssign(const ExprNode* node, ValueHolder& out, std::string& error) {
  const int op = node->op;
  if (op != op_assign && op != op_add_assign && op != op_subtract_assign) {
    return FailAt(node, "Undefined assignment operator.", error);
  }
  const ExprNode* target_node = node->first.get();
  const ExprNode* variable = target_node && target_node->kind == ex_variable ? target_node : nullptr;
  auto store = [&](const DataValue& value) -> int {
    VariableRecord* record = scope_.SiteVariable(*variable);
    if (record && StoresAsIs(record->type, value)) {
      record->value = value;
      return RC_OK;
    }
    std::string message;
    if (AssignVariable(variable->site, variable->name, variable->name_hash, value, message) == RC_OK) return RC_OK;
    return FailAt(node, message, error);
  };
  if (variable && op == op_assign) {
    int rc = Operand(*this, node->second.get(), out, error);
    if (rc != RC_OK) return rc;
    if (!out.Get()) return FailAt(node, "", error, RC_INTERNAL);
    return store(*out.Get());
  }
  const ExprNode* element_of = op == op_assign && target_node && target_node->kind == ex_index &&
                                       target_node->first && target_node->first->kind == ex_variable
                                   ? target_node->first.get()
                                   : nullptr;
  if (element_of) {
    // What BuildLValue does for this target, without building the record
    // unless the store takes the general way.
    ValueHolder index;
    int rc = Operand(*this, target_node->second.get(), index, error);
    if (rc != RC_OK) return rc;
    const basic_type t = index.Get() ? index.Get()->GetBasicType() : bt_void;
    if (t != bt_int && t != bt_string) return FailAt(target_node, "Unable to compute l-value.  Invalid index.", error);
    rc = Operand(*this, node->second.get(), out, error);
    if (rc != RC_OK) return rc;
    const DataValue* value = out.Get();
    if (!value) return FailAt(node, "", error, RC_INTERNAL);
    VariableRecord* record = scope_.SiteVariable(*element_of);
    int at = -1;
    if (t == bt_int) index.Get()->RetrieveValue(at);
    if (record && at >= 0 && Is(&record->value, bt_array) && ElementStoresAsIs(record->type, *value)) {
      if (!record->value.SetAt(at, *value)) return FailAt(node, "Unable to set array value.", error);
      return RC_OK;
    }
    LValue target;
    target.inner = std::make_unique<LValue>();
    target.inner->name = element_of->name;
    SetElementTarget(target, index.Get());
    std::string message;
    if (AssignLValue(target, *value, message) != RC_OK) return FailAt(node, message, error);
    return RC_OK;
  }
  std::unique_ptr<LValue> target;
  if (!variable) {
    int rc = BuildLValue(target_node, target, error);
    if (rc != RC_OK) return rc;
  }
  std::string message;
  if (op == op_assign) {
    int rc = Evaluate(node->second.get(), out, error);
    if (rc != RC_OK) return rc;
    if (!out.Get()) return FailAt(node, "", error, RC_INTERNAL);
    if (AssignLValue(*target, *out.Get(), message) != RC_OK) return FailAt(node, message, error);
    return RC_OK;
  }
  VariableRecord* record = variable ? scope_.SiteVariable(*variable) : nullptr;
  if (record && op == op_add_assign) {
    const basic_type declared = record->type.GetBasicType();
    if (record->value.GetBasicType() == bt_string && (declared == bt_string || declared == bt_dynamic) &&
        ChangesNoVariable(node->second.get())) {
      ValueHolder right;
      int rc = Evaluate(node->second.get(), right, error);
      if (rc != RC_OK) return rc;
      std::string_view text;
      if (!right.Get() || !right.Get()->RetrieveValue(text)) {
        return FailAt(node, "Unable to add operands.", error);
      }
      record->value.AppendText(text.data(), text.size());
      out.SetOwned(record->value);
      return RC_OK;
    }
  }
  // The current value is read before the right side runs, which may change it.
  DataValue current;
  if (record) {
    current = record->value;
  } else if ((variable ? ReadVariable(variable->site, variable->name, variable->name_hash, current, message)
                       : ReadLValue(*target, current, message)) != RC_OK) {
    return FailAt(node, message, error);
  }
  ValueHolder right;
  int rc = Operand(*this, node->second.get(), right, error);
  if (rc != RC_OK) return rc;
  DataValue result;
  if (op == op_add_assign) {
    if (!AddValues(&current, right.Get(), result)) {
      return FailAt(node, "Unable to add operands.", error);
    }
  } else if (Is(&current, bt_int) && Is(right.Get(), bt_int)) {
    result = DataValue(Sub(IntOf(&current), IntOf(right.Get())));
  } else {
    return FailAt(node, "Unable to subtract operands.", error);
  }
  if (variable) {
    rc = store(result);
    if (rc != RC_OK) return rc;
  } else if (AssignLValue(*target, result, message) != RC_OK) {
    return FailAt(node, message, error);
  }
  out.SetOwned(std::move(result));
  return RC_OK;
}

int ScriptContext::EvaluateThrow(const ExprNode* node, ValueHolder& out, std::string& error) {
  if (!node->first) {
    return FailAt(node, "Re-throw outside of catch handler.", error, RC_RETHROW);
  }
  int rc = Evaluate(node->first.get(), out, error);
  if (rc != RC_OK) return rc;
  thrown_value = out.Get() ? *out.Get() : DataValue();
  error = ExpressionPrefix(node) + "User exception (" + ThrownValueText(thrown_value) + ").";
  return RC_USER_EXCEPTION;
}

}  // namespace tovra
