// The language's int arithmetic, and the short way through expressions of
// ints alone that the evaluator and the loop conditions take.
#pragma once

#include <cstdint>

#include "script/front/syntax_tree.h"
#include "script/run/processor_fault.h"
#include "script/run/script_scope.h"
#include "values/data_value.h"

namespace tovra {

inline bool Is(const DataValue* v, basic_type t) { return v && v->GetBasicType() == t; }

// Two's-complement arithmetic that wraps instead of overflowing.
inline std::int64_t Wrap(std::uint64_t n) { return static_cast<std::int64_t>(n); }
inline std::int64_t Add(std::int64_t a, std::int64_t b) { return Wrap(std::uint64_t(a) + std::uint64_t(b)); }
inline std::int64_t Sub(std::int64_t a, std::int64_t b) { return Wrap(std::uint64_t(a) - std::uint64_t(b)); }
inline std::int64_t Mul(std::int64_t a, std::int64_t b) { return Wrap(std::uint64_t(a) * std::uint64_t(b)); }

// Division and remainder test for the divisor the processor would fault on,
// and for the one quotient that does not fit (it gives the dividend).
inline std::int64_t Divide(std::int64_t a, std::int64_t b, bool remainder) {
  if (b == 0) RaiseFault(kFaultDivisionByZero, reinterpret_cast<const void*>(&Divide));
  if (b == -1) return remainder ? 0 : Wrap(0 - std::uint64_t(a));
  return remainder ? a % b : a / b;
}

// A binary operator other than the sequence over two ints; false for a code
// that names none.
inline bool IntOperation(int op, std::int64_t a, std::int64_t b, std::int64_t& out) {
  switch (op) {
    case '+': out = Add(a, b); return true;
    case '-': out = Sub(a, b); return true;
    case '*': out = Mul(a, b); return true;
    case '/':
    case '%': out = Divide(a, b, op == '%'); return true;
    case '<': out = a < b; return true;
    case '>': out = a > b; return true;
    case op_less_equal: out = a <= b; return true;
    case op_greater_equal: out = a >= b; return true;
    case op_equal: out = a == b; return true;
    case op_not_equal: out = a != b; return true;
    case op_and: out = a != 0 && b != 0; return true;
    case op_or: out = a != 0 || b != 0; return true;
    default: return false;
  }
}

// The value of an expression of ints alone, computed without holders:
// constants, variables of this scope, and the unary and binary operators
// other than the sequence over them. Such an expression reads and changes
// nothing else, so on false (an operand that is not an int, a variable read
// elsewhere, an operator or operand of another kind, or an expression deeper
// than the short way follows) the caller evaluates it the general way and
// comes to the same end. The first call for a node works out the node's
// steps once and keeps them with it; every call runs them.
bool IntOnly(ScriptScope& scope, const ExprNode* node, std::int64_t& out);

// False for a binary expression that IntOnly cannot take as its left
// operand is a call, the operand of most expressions that are not of ints
// alone.
inline bool MayBeIntOnly(const ExprNode* binary) {
  const ExprNode* first = binary->first.get();
  return !(first && first->kind == ex_call);
}

// "++" and "--" on a variable of this scope that holds an int and is
// declared int or dynamic: the variable changes in place, and out is the
// expression's value. False, with nothing changed, for any other node.
bool StepInPlace(ScriptScope& scope, const ExprNode* node, std::int64_t& out);

}  // namespace tovra
