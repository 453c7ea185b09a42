#include "script/run/int_expression.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tovra {

namespace {

// An expression's steps run on an accumulator: the first step loads the
// leftmost operand, each later load pushes the accumulator and puts its
// operand there, and a binary step combines the accumulator with its right
// operand, which is a constant, a variable or the value it pops. The last
// step that computes has a form of its own that also ends the run. The tree
// is walked once, when the steps are made, so running them dispatches once
// per step and follows no pointer but a variable's record.
enum StepCode : std::uint8_t {
  kEnd,       // the accumulator is the value
  kFail,      // the expression takes the general way
  kConstant,  // load `constant`
  kVariable,  // load `variable`, an int variable of this scope
  kNot,
  kNegate,
  kNotLast,
  kNegateLast,
  kAndSkip,   // "&&" with the left operand in the accumulator: 0 skips the right one
  kOrSkip,    // "||": a left operand other than 0 gives 1 and skips the right one
  kTruth,     // after the right operand of "&&" or "||": its truth, the left one dropped
  kBinary,    // the first of the binary steps, three for each of kOperators
};

// The operators of the binary steps, in the order of their step codes.
constexpr int kOperators[] = {'+', '-', '*', '/', '%', '<', '>', op_less_equal, op_greater_equal,
                              op_equal, op_not_equal};
constexpr int kOperatorCount = sizeof kOperators / sizeof kOperators[0];

// Where a binary step finds its right operand.
enum Operand : std::uint8_t { kPopped, kGivenConstant, kGivenVariable };

// The binary steps that end the run follow the others.
constexpr int kBinaryLast = kBinary + 3 * kOperatorCount;
static_assert(kBinaryLast + 3 * kOperatorCount <= 256, "step codes fit a byte");

struct Step {
  explicit Step(std::uint8_t step_code) : code(step_code) {}
  std::uint8_t code;
  std::uint16_t skip = 0;  // kAndSkip and kOrSkip: steps from here to the kTruth
  union {
    std::int64_t constant = 0;
    const ExprNode* variable;
  };
};

// How deep the steps follow an expression, and so how many values they push
// at most; a deeper one takes the general way, which checks the stack at
// every level.
constexpr int kDepth = 32;
constexpr int kStackSize = kDepth + 2;
// A longer expression (a wide one, within kDepth) takes the general way too,
// so that a skip always fits its field.
constexpr std::size_t kMostSteps = 1024;

struct IntSteps final : ExprRunForm {
  std::vector<Step> steps;
};

bool IntConstant(const ExprNode* node, std::int64_t& out) {
  return Is(&node->value, bt_int) && node->value.RetrieveValue(out);
}

inline bool IntVariable(ScriptScope& scope, const ExprNode* node, std::int64_t& out) {
  const VariableRecord* record = scope.SiteVariable(*node);
  return record && Is(&record->value, bt_int) && record->value.RetrieveValue(out);
}

int OperatorIndex(int op) {
  const int* found = std::find(kOperators, kOperators + kOperatorCount, op);
  return found == kOperators + kOperatorCount ? -1 : static_cast<int>(found - kOperators);
}

// Makes an expression's steps. Every method answers false for an expression
// that can never take the short way (a call, an operand that is not an int
// constant, nesting deeper than kDepth), having added nothing.
class StepMaker {
 public:
  std::vector<Step> Make(const ExprNode* node) {
    if (!Value(node, kDepth) || steps_.size() >= kMostSteps) return {Step(kFail)};
    // A skip past the last step needs a kEnd to land on; so does a lone load,
    // as the first step never ends the run.
    Step& last = steps_.back();
    if (last.code == kNot || last.code == kNegate)
      last.code += kNotLast - kNot;
    else if (last.code >= kBinary && steps_.size() > 1)
      last.code += kBinaryLast - kBinary;
    else
      steps_.push_back(Step(kEnd));
    return std::move(steps_);
  }

 private:
  bool Value(const ExprNode* node, int depth) {
    if (!node || depth == 0) return false;
    const std::size_t mark = steps_.size();
    const int height = height_;
    if (Emit(node, depth)) return true;
    steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(mark), steps_.end());
    height_ = height;
    return false;
  }

  bool Emit(const ExprNode* node, int depth) {
    switch (node->kind) {
      case ex_constant: {
        Step step{kConstant};
        if (!IntConstant(node, step.constant)) return false;
        return Load(step);
      }
      case ex_variable: {
        Step step{kVariable};
        step.variable = node;
        return Load(step);
      }
      case ex_unary:
        if (node->op != op_not && node->op != op_negate) return false;
        if (!Value(node->first.get(), depth - 1)) return false;
        steps_.push_back(Step(node->op == op_not ? kNot : kNegate));
        return true;
      case ex_binary: break;
      default: return false;
    }
    const int op = node->op;
    if (op == op_and || op == op_or) return Logic(node, depth);
    const int index = OperatorIndex(op);
    if (index < 0 || !Value(node->first.get(), depth - 1)) return false;
    const ExprNode* right = node->second.get();
    const std::uint8_t code = static_cast<std::uint8_t>(kBinary + 3 * index);
    Step step{code};
    if (right && right->kind == ex_constant) {
      if (!IntConstant(right, step.constant)) return false;
      step.code += kGivenConstant;
    } else if (right && right->kind == ex_variable) {
      step.variable = right;
      step.code += kGivenVariable;
    } else {
      if (!Value(right, depth - 1)) return false;
      --height_;
    }
    steps_.push_back(step);
    return true;
  }

  // The right operand runs only when the left one leaves the value open; one
  // that can never take the short way is a kFail there, so that a left
  // operand that decides keeps the short way.
  bool Logic(const ExprNode* node, int depth) {
    if (!Value(node->first.get(), depth - 1)) return false;
    const std::size_t skip = steps_.size();
    steps_.push_back(Step(node->op == op_and ? kAndSkip : kOrSkip));
    if (Value(node->second.get(), depth - 1)) {
      steps_.push_back(Step(kTruth));
      --height_;
    } else {
      steps_.push_back(Step(kFail));
    }
    steps_[skip].skip = static_cast<std::uint16_t>(steps_.size() - 1 - skip);
    return true;
  }

  bool Load(const Step& step) {
    if (++height_ > kStackSize) return false;
    steps_.push_back(step);
    return true;
  }

  std::vector<Step> steps_;
  int height_ = 0;  // values pushed by the steps so far
};

// The node's steps, made by the first call that needs them.
[[gnu::noinline]] const Step* MakeSteps(const ExprNode* node) {
  auto made = std::make_unique<IntSteps>();
  made->steps = StepMaker().Make(node);
  ExprRunForm* kept = nullptr;
  if (node->run_form.compare_exchange_strong(kept, made.get(), std::memory_order_acq_rel))
    return made.release()->steps.data();
  return static_cast<const IntSteps*>(kept)->steps.data();
}

}  // namespace

// The six forms of one binary operator's step: `a` is the left operand,
// `b` the right one.
#define TOVRA_BINARY_STEP(index, value)                                \
  case kBinary + 3 * (index) + kPopped:                                 \
  case kBinaryLast + 3 * (index) + kPopped: {                           \
    const std::int64_t a = *--top, b = acc;                             \
    acc = (value);                                                      \
    if (step->code >= kBinaryLast) break;                               \
    continue;                                                           \
  }                                                                     \
  case kBinary + 3 * (index) + kGivenConstant:                          \
  case kBinaryLast + 3 * (index) + kGivenConstant: {                    \
    const std::int64_t a = acc, b = step->constant;                     \
    acc = (value);                                                      \
    if (step->code >= kBinaryLast) break;                               \
    continue;                                                           \
  }                                                                     \
  case kBinary + 3 * (index) + kGivenVariable:                          \
  case kBinaryLast + 3 * (index) + kGivenVariable: {                    \
    std::int64_t read = 0;                                              \
    if (!IntVariable(scope, step->variable, read)) return false;        \
    const std::int64_t a = acc, b = read;                               \
    acc = (value);                                                      \
    if (step->code >= kBinaryLast) break;                               \
    continue;                                                           \
  }

bool IntOnly(ScriptScope& scope, const ExprNode* node, std::int64_t& out) {
  if (!node) return false;
  const ExprRunForm* kept = node->run_form.load(std::memory_order_acquire);
  const Step* step = kept ? static_cast<const IntSteps*>(kept)->steps.data() : MakeSteps(node);
  std::int64_t acc = 0;
  // The first step is the leftmost operand's load, or kFail.
  if (step->code == kConstant) {
    acc = step->constant;
  } else {
    // Read into a local of its own, so that the accumulator stays in a
    // register.
    std::int64_t read = 0;
    if (step->code != kVariable || !IntVariable(scope, step->variable, read)) return false;
    acc = read;
  }
  std::int64_t stack[kStackSize];
  std::int64_t* top = stack;
  // A step that ends the run breaks out of the switch and the loop.
  for (;;) {
    switch ((++step)->code) {
      case kEnd: break;
      case kFail: return false;
      case kConstant:
        *top++ = acc;
        acc = step->constant;
        continue;
      case kVariable: {
        std::int64_t read = 0;
        if (!IntVariable(scope, step->variable, read)) return false;
        *top++ = acc;
        acc = read;
        continue;
      }
      case kNot: acc = acc == 0 ? 1 : 0; continue;
      case kNegate: acc = Sub(0, acc); continue;
      case kNotLast: acc = acc == 0 ? 1 : 0; break;
      case kNegateLast: acc = Sub(0, acc); break;
      case kAndSkip:
        if (acc == 0) step += step->skip;
        continue;
      case kOrSkip:
        if (acc != 0) {
          acc = 1;
          step += step->skip;
        }
        continue;
      case kTruth:
        acc = acc != 0;
        --top;
        continue;
      TOVRA_BINARY_STEP(0, Add(a, b))
      TOVRA_BINARY_STEP(1, Sub(a, b))
      TOVRA_BINARY_STEP(2, Mul(a, b))
      TOVRA_BINARY_STEP(3, Divide(a, b, false))
      TOVRA_BINARY_STEP(4, Divide(a, b, true))
      TOVRA_BINARY_STEP(5, a < b)
      TOVRA_BINARY_STEP(6, a > b)
      TOVRA_BINARY_STEP(7, a <= b)
      TOVRA_BINARY_STEP(8, a >= b)
      TOVRA_BINARY_STEP(9, a == b)
      TOVRA_BINARY_STEP(10, a != b)
      default: __builtin_unreachable();  // StepMaker makes no other code
    }
    out = acc;
    return true;
  }
}

#undef TOVRA_BINARY_STEP

bool StepInPlace(ScriptScope& scope, const ExprNode* node, std::int64_t& out) {
  const int op = node->op;
  const bool up = op == op_pre_increment || op == op_post_increment;
  if (!up && op != op_pre_decrement && op != op_post_decrement) return false;
  const ExprNode* variable = node->first.get();
  if (!variable || variable->kind != ex_variable) return false;
  VariableRecord* record = scope.SiteVariable(*variable);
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
