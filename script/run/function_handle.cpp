#include "script/run/function_handle.h"

#include <utility>

#include "script/front/name_hash.h"

namespace tovra {

FunctionHandle::FunctionHandle(FunctionKind kind, Target target, Signature signature, ExtensionLibraryRef library)
    : library_(std::move(library)), kind_(kind), signature_(std::move(signature)), target_(std::move(target)) {
  // The first malformed parameter ends the count, as a call finds it.
  for (const ArgumentDeclaration* a = signature_.arguments.get(); a && !malformed_; a = a->next.get()) {
    ++declared_;
    if (a->name.empty() && a->type.GetBasicType() == bt_void) {  // "..."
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
}

FunctionHandleRef FunctionHandle::MakeExtension(ExtensionFunction* target, Signature signature,
                                                ExtensionLibraryRef library) {
  return FunctionHandleRef(new FunctionHandle(fh_extension, target, std::move(signature), std::move(library)));
}

FunctionHandleRef FunctionHandle::MakeContext(FunctionKind kind, ContextFunction* target, Signature signature,
                                              ExtensionLibraryRef library) {
  return FunctionHandleRef(new FunctionHandle(kind, target, std::move(signature), std::move(library)));
}

FunctionHandleRef FunctionHandle::MakeScript(std::unique_ptr<StmtNode> body, Signature signature) {
  return FunctionHandleRef(new FunctionHandle(fh_script, std::move(body), std::move(signature), nullptr));
}

FunctionHandleRef FunctionHandle::MakeString(StringProcedure target, Signature signature,
                                             ExtensionLibraryRef library) {
  return FunctionHandleRef(new FunctionHandle(fh_string, target, std::move(signature), std::move(library)));
}

ExtensionFunction* FunctionHandle::Extension() const {
  auto* target = std::get_if<ExtensionFunction*>(&target_);
  return target ? *target : nullptr;
}

ContextFunction* FunctionHandle::Context() const {
  auto* target = std::get_if<ContextFunction*>(&target_);
  return target ? *target : nullptr;
}

const StmtNode* FunctionHandle::Body() const {
  auto* target = std::get_if<std::unique_ptr<StmtNode>>(&target_);
  return target ? target->get() : nullptr;
}

const StringProcedure* FunctionHandle::String() const { return std::get_if<StringProcedure>(&target_); }

}  // namespace tovra
