#include "script/run/int_expression.h"

namespace tovra {

// The value of an expression of ints alone, computed without holders:
// constants, variables of this scope, and the unary and binary operators
// other than the sequence over them. Such an expression reads and changes
// nothing else, so on false (an operand that is not an int, a variable read
// elsewhere, or nesting deeper than `depth`) the caller evaluates it the
// general way and comes to the same end.
bool IntOnly(ScriptScope& scope, const ExprNode* node, std::int64_t& out, int depth) {
  if (!node || depth == 0) return false;
  switch (node->kind) {
    case ex_constant:
    case ex_variable: return IntLeaf(scope, node, out);
    case ex_unary: {
      if (node->op != op_not && node->op != op_negate) return false;
      std::int64_t n = 0;
      if (!IntOperand(scope, node->first.get(), n, depth - 1)) return false;
      out = node->op == op_not ? (n == 0 ? 1 : 0) : Sub(0, n);
      return true;
    }
    case ex_binary: break;
    default: return false;
  }
  const int op = node->op;
  std::int64_t a = 0, b = 0;
  if (op == op_sequence || !IntOperand(scope, node->first.get(), a, depth - 1)) return false;
  if ((op == op_and && a == 0) || (op == op_or && a != 0)) {
    out = op == op_or;
    return true;
  }
  return IntOperand(scope, node->second.get(), b, depth - 1) && IntOperation(op, a, b, out);
}

bool StepInPlace(ScriptScope& scope, const ExprNode* node, std::int64_t& out) {
  const int op = node->op;
  const bool up = op == op_pre_increment || op == op_post_increment;
  if (!up && op != op_pre_decrement && op != op_post_decrement) return false;
  const ExprNode* variable = node->first.get();
  if (!variable || variable->kind != ex_variable) return false;
  VariableRecord* record = scope.SiteVariable(variable->site, variable->name, variable->name_hash);
  if (!record || !Is(&record->value, bt_int)) return false;
  const basic_type declared = record->type.GetBasicType();
  if (declared != bt_int && declared != bt_dynamic) return false;
  std::int64_t old_value = 0;
  record->value.RetrieveValue(old_value);
  const std::int64_t new_value = up ? Add(old_value, 1) : Sub(old_value, 1);
  record->value = DataValue(new_value);
  out = op == op_pre_increment || op == op_pre_decrement ? new_value : old_value;
  return true;
}

}  // namespace tovra
