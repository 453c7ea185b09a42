// Folding of constant expressions: the values of constant arrays and maps, of
// default arguments and of constant expression texts.
#include <cstdint>
#include <limits>

#include "script/front/script_parser.h"

namespace tovra {
namespace {

// FoldBinary takes a false result to mean that the operands are not a pair of integers, and goes
// on to the other types.
bool IntsOf(const DataValue& left, const DataValue& right, int64_t& a, int64_t& b) {
  return left.RetrieveValue(a) && right.RetrieveValue(b);
}

// Arithmetic wraps around like the processor's, without undefined behaviour.
int64_t Wrap(uint64_t value) { return static_cast<int64_t>(value); }

// The result is written only when true is returned. An operator without a case here leaves the
// expression unfolded.
bool FoldArithmetic(int32_t op, int64_t a, int64_t b, int64_t& result) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const auto ua = static_cast<uint64_t>(a);
  const auto ub = static_cast<uint64_t>(b);
  switch (op) {
    case '+': result = Wrap(ua + ub); return true;
    case '-': result = Wrap(ua - ub); return true;
    case '*': result = Wrap(ua * ub); return true;
    case '/':
      // Division by zero has no value: the expression is left for the
      // interpreter, which reports it when it runs.
      if (b == 0) return false;
      // The minimum divided by -1 would be 2^63, one more than int64_t holds, and the plain
      // division would be undefined. The wrapped quotient is the minimum itself.
      result = (a == kMin && b == -1) ? kMin : a / b;
      return true;
    case '%':
      if (b == 0) return false;
      // Every integer leaves 0 when divided by -1. Answering directly avoids the undefined case of
      // the minimum % -1.
      result = b == -1 ? 0 : a % b;
      return true;
    case '<': result = a < b; return true;
    case '>': result = a > b; return true;
    case op_less_equal: result = a <= b; return true;
    case op_greater_equal: result = a >= b; return true;
    // Both operands are folded before this point, so nothing is short-circuited: "0 && 1 / 0"
    // stays unfolded because its right side has no value.
    case op_and: result = a != 0 && b != 0; return true;
    case op_or: result = a != 0 || b != 0; return true;
    default: return false;
  }
}

// The right array's elements go after every slot of the left one; its holes
// keep their places.
DataValue JoinArrays(const DataValue& left, const DataValue& right) {
  DataValue result = left;
  // The offset is taken once, before elements are added. With a left size of 2, right slots 0 and
  // 2 land in slots 2 and 4, and a hole in right slot 1 leaves slot 3 unset.
  const int base = left.GetSize();
  const int count = right.GetSize();
  for (int i = 0; i < count; ++i) {
    DataValue element;
    if (right.GetValueAt(i, element)) result.SetAt(base + i, element);
  }
  return result;
}

// The right map is written over a copy of the left one, so the right value wins for a key found in
// both.
DataValue JoinMaps(const DataValue& left, const DataValue& right) {
  DataValue result = left;
  std::string key;
  for (POSITION at = right.GetStartPosition(); at;) {
    DataValue element;
    // This call also advances the position; the loop ends when it becomes null.
    right.GetNextAssoc(at, key, element);
    result.SetAt(key.c_str(), element);
  }
  return result;
}

bool FoldAdd(const DataValue& left, const DataValue& right, DataValue& value) {
  // Nothing is converted to make the types agree; a mixed pair that reaches this point stays
  // unfolded.
  if (left.GetBasicType() != right.GetBasicType()) return false;
  switch (left.GetBasicType()) {
    case bt_string: {
      std::string a;
      std::string b;
      left.RetrieveValue(a);
      right.RetrieveValue(b);
      value = DataValue(a + b);
      return true;
    }
    case bt_array: value = JoinArrays(left, right); return true;
    case bt_map: value = JoinMaps(left, right); return true;
    default: return false;  // ints are folded with the other arithmetic
  }
}

// Equality comes first because it applies to values of whatever type. Integer pairs follow, and
// only '+' is left for strings, arrays and maps.
bool FoldBinary(const ExprNode& node, DataValue& value) {
  if (!node.first || !node.second) return false;
  DataValue left;
  DataValue right;
  if (!FoldConstant(*node.first, left) || !FoldConstant(*node.second, right)) return false;
  switch (node.op) {
    case op_equal: value = DataValue(left == right ? 1 : 0); return true;
    case op_not_equal: value = DataValue(left != right ? 1 : 0); return true;
    case op_sequence: return false;
    default: break;
  }
  int64_t a = 0;
  int64_t b = 0;
  if (IntsOf(left, right, a, b)) {
    int64_t result = 0;
    // A failed integer operation is final, so a division by zero does not fall through to FoldAdd.
    if (!FoldArithmetic(node.op, a, b, result)) return false;
    value = DataValue(result);
    return true;
  }
  return node.op == '+' && FoldAdd(left, right, value);
}

// Only integers have a folded unary value. Increments and decrements need a variable to change, so
// they fall to the default case.
bool FoldUnary(const ExprNode& node, DataValue& value) {
  if (!node.first) return false;
  DataValue operand;
  int64_t a = 0;
  if (!FoldConstant(*node.first, operand) || !operand.RetrieveValue(a)) return false;
  switch (node.op) {
    case op_not: value = DataValue(a == 0 ? 1 : 0); return true;
    // Subtracting as unsigned lets the minimum negate to itself without signed overflow.
    case op_negate: value = DataValue(Wrap(0 - static_cast<uint64_t>(a))); return true;
    default: return false;
  }
}

}  // namespace

// Folds from the leaves up and writes the value only on success. Variables, calls, assignments,
// indexing and conditionals are not folded, so even "1 ? 2 : 3" returns false.
bool FoldConstant(const ExprNode& node, DataValue& value) {
  switch (node.kind) {
    case ex_constant: value = node.value; return true;
    case ex_cast: {
      DataValue operand;
      if (!node.first || !FoldConstant(*node.first, operand)) return false;
      if (!operand.Cast(&node.type)) return false;
      value = operand;
      return true;
    }
    case ex_unary: return FoldUnary(node, value);
    case ex_binary: return FoldBinary(node, value);
    default: return false;
  }
}

}  // namespace tovra

// Returns 0 when the text parses and folds, otherwise -1 with *out untouched. "2 + 3 * 4" gives
// 14, while "1 / 0" parses but gives -1. A null out only asks whether the text is constant;
// otherwise the caller receives a newly allocated value to own.
extern "C" int QSEvalConstExpression(const char* text, DataValue** out) {
  if (!text) return -1;
  try {
    tovra::ScriptParser parser;
    std::string error;  // not handed out
    const auto node = parser.ParseExpressionText(text, error);
    DataValue value;
    if (!node || !tovra::FoldConstant(*node, value)) return -1;
    if (out) *out = new DataValue(value);
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}
