/*
 * Builds the handles through which functions are called, pairing a signature with its target: a
 * script body, an extension or context function, or a string procedure. The constructor works out
 * ahead of time what a call needs: the argument counts that CheckCallable compares, and the name
 * hashes and parameter references that BindArguments hands to the callee's scope. The Make
 * functions fix the kind and the target together, and the accessors give the target back by its
 * type.
 */
#include "script/run/function_handle.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "script/front/name_hash.h"

namespace tovra {

namespace {

// Relaxed order is enough, since handles made on different threads need only different numbers.
// BindArguments passes the number on so that a scope can recognise the same function's last call.
std::atomic<std::uint64_t> next_serial{1};

// Walks a body for the references to parameters that run in the call's own
// scope: not into subshells (scopes of their own) or the bodies of functions
// it defines (copied when defined), and not deeper or further than a call's
// scope can remember.
class ParameterUseFinder {
 public:
  // Counts references to all parameters together, not to each one.
  static constexpr std::size_t kMost = 16;
  static constexpr int kDeepest = 64;

  ParameterUseFinder(const ArgumentDeclaration* parameters, std::vector<FunctionHandle::ParameterUse>& uses)
      : parameters_(parameters), uses_(uses) {}

  // Nested statements and expressions share one depth count, while items of a list stay at the
  // same depth, so a long flat block is still walked to its end.
  void Statement(const StmtNode* s, int depth) {
    if (!s || depth > kDeepest || uses_.size() >= kMost || s->kind == st_subshell) return;
    for (const ExprNode* e : {s->expression.get(), s->init.get(), s->condition.get(), s->step.get()})
      Expression(e, depth + 1);
    Statement(s->body.get(), depth + 1);
    Statement(s->else_branch.get(), depth + 1);
    for (const StmtItem* i = s->items.get(); i; i = i->next.get()) Statement(i->statement.get(), depth + 1);
    if (s->definition && s->definition->kind == def_variable)
      for (const VariableDeclarator* v = s->definition->variables.get(); v; v = v->next.get())
        Expression(v->initial_value.get(), depth + 1);
    for (const CatchClause* c = s->catches.get(); c; c = c->next.get()) Statement(c->handler.get(), depth + 1);
  }

 private:
  void Expression(const ExprNode* e, int depth) {
    if (!e || depth > kDeepest || uses_.size() >= kMost) return;
    if (e->kind == ex_variable) {
      std::uint32_t index = 0;
      // The index advances past "..." too, which keeps it equal to the position BindArguments
      // counts. If two parameters share a name, the first gets the reference.
      for (const ArgumentDeclaration* a = parameters_; a; a = a->next.get(), ++index) {
        if (!a->name.empty() && a->name == e->name) {
          uses_.push_back({e->site, index});
          break;
        }
      }
      return;
    }
    for (const ExprNode* operand : {e->first.get(), e->second.get(), e->third.get()}) Expression(operand, depth + 1);
    for (const ExprItem* i = e->arguments.get(); i; i = i->next.get()) Expression(i->expression.get(), depth + 1);
  }

  const ArgumentDeclaration* parameters_;
  std::vector<FunctionHandle::ParameterUse>& uses_;
};

}  // namespace

FunctionHandle::FunctionHandle(FunctionKind kind, Target target, Signature signature, ExtensionLibraryRef library)
    : library_(std::move(library)),
      kind_(kind),
      serial_(next_serial.fetch_add(1, std::memory_order_relaxed)),
      signature_(std::move(signature)),
      target_(std::move(target)) {
  // Read from the member, because the parameter has been moved from. The pointer is borrowed;
  // target_ owns the tree.
  if (auto* body = std::get_if<std::unique_ptr<StmtNode>>(&target_)) body_ = body->get();
  // The first malformed parameter ends the count, as a call finds it.
  for (const ArgumentDeclaration* a = signature_.arguments.get(); a && !malformed_; a = a->next.get()) {
    // "..." counts as declared but not as required: (int a, int b = 2, ...) gives three declared,
    // one required.
    ++declared_;
    if (a->name.empty() && a->type.GetBasicType() == bt_void) {  // "..."
      // The name under which BindArguments defines the array of remaining arguments.
      argument_hashes_.push_back(HashName("varargs"));
      takes_rest_ = true;
      continue;
    }
    argument_hashes_.push_back(HashName(a->name));
    if (a->type.GetBasicType() == bt_void) {
      malformed_ = true;
    } else if (!a->default_value) {
      ++required_;
    }
  }
  // One entry beyond the parameters, so the last one's range has an end as well.
  use_starts_.assign(static_cast<std::size_t>(declared_) + 1, 0);
  if (malformed_) return;
  ParameterUseFinder(signature_.arguments.get(), parameter_uses_).Statement(Body(), 0);
  // Groups the references by parameter, keeping body order within each group.
  std::stable_sort(parameter_uses_.begin(), parameter_uses_.end(),
                   [](const ParameterUse& a, const ParameterUse& b) { return a.index < b.index; });
  std::uint32_t at = 0;
  // With three parameters and references to 0, 0 and 2, the starts become 0, 2, 2, 3: parameter 1
  // has the empty range from 2 to 2.
  for (std::size_t k = 0; k < use_starts_.size(); ++k) {
    use_starts_[k] = at;
    while (at < parameter_uses_.size() && parameter_uses_[at].index == k) ++at;
  }
}

FunctionHandleRef FunctionHandle::MakeExtension(ExtensionFunction* target, Signature signature,
                                                ExtensionLibraryRef library) {
  return FunctionHandleRef(new FunctionHandle(fh_extension, target, std::move(signature), std::move(library)));
}

FunctionHandleRef FunctionHandle::MakeContext(FunctionKind kind, ContextFunction* target, Signature signature,
                                              ExtensionLibraryRef library) {
  // The caller gives the kind because fh_builtin_context and fh_context share this target type;
  // CallOther marks the current call node only for the former.
  return FunctionHandleRef(new FunctionHandle(kind, target, std::move(signature), std::move(library)));
}

FunctionHandleRef FunctionHandle::MakeScript(std::unique_ptr<StmtNode> body, Signature signature) {
  return FunctionHandleRef(new FunctionHandle(fh_script, std::move(body), std::move(signature), nullptr));
}

FunctionHandleRef FunctionHandle::MakeString(StringProcedure target, Signature signature,
                                             ExtensionLibraryRef library) {
  return FunctionHandleRef(new FunctionHandle(fh_string, target, std::move(signature), std::move(library)));
}

// Null when the target is of another type. CallOther chooses the accessor by kind, so kind and
// target must agree.
ExtensionFunction* FunctionHandle::Extension() const {
  auto* target = std::get_if<ExtensionFunction*>(&target_);
  return target ? *target : nullptr;
}

ContextFunction* FunctionHandle::Context() const {
  auto* target = std::get_if<ContextFunction*>(&target_);
  return target ? *target : nullptr;
}

const StringProcedure* FunctionHandle::String() const { return std::get_if<StringProcedure>(&target_); }

}  // namespace tovra
