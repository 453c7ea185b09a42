// A function as scopes hold it: its kind, its parameters and return type, and
// what a call runs. Handles are shared between scopes and threads through
// counted references (FunctionHandleRef) and never change after creation.
//
// A handle of a function that an extension library offers also holds a
// reference to that library, so the library stays loaded while any scope or
// any call under way holds the handle; a caller keeps a reference for the
// whole call wherever the handle's scope may change before the call is done
// (ScriptContext::EvaluateCall says where).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "values/extension_function.h"
#include "script/run/extension_library.h"
#include "script/front/syntax_tree.h"
#include "values/data_type.h"

namespace tovra {

enum FunctionKind : int32_t {
  fh_extension = 1,        // an ExtensionFunction: plain built-ins, host functions, GetExtensionFunction
  fh_builtin_context = 2,  // a ContextFunction of the built-in context table
  fh_script = 3,           // a function written in the script language
  fh_context = 4,          // a ContextFunction: GetContextFunction, host context functions
  fh_string = 5,           // a plain C function of a string-only extension library
};

// The procedure of a string-protocol function and the library's release for
// the result texts it hands out.
struct StringProcedure {
  StringExtensionFunction procedure;
  ReleaseStringProc release;
};

class FunctionHandle;
using FunctionHandleRef = std::shared_ptr<const FunctionHandle>;

class FunctionHandle : public std::enable_shared_from_this<FunctionHandle> {
 public:
  // The parameter list and return type of every function, as its declaration
  // text or its definition gives them.
  struct Signature {
    std::unique_ptr<ArgumentDeclaration> arguments;  // none for no parameters
    DataType return_type;
  };

  // `library` is the loaded library the object or procedure lives in; none for
  // built-ins and host functions.
  static FunctionHandleRef MakeExtension(ExtensionFunction* target, Signature signature,
                                         ExtensionLibraryRef library = nullptr);
  static FunctionHandleRef MakeContext(FunctionKind kind, ContextFunction* target, Signature signature,
                                       ExtensionLibraryRef library = nullptr);
  static FunctionHandleRef MakeScript(std::unique_ptr<StmtNode> body, Signature signature);
  static FunctionHandleRef MakeString(StringProcedure target, Signature signature, ExtensionLibraryRef library);

  FunctionKind Kind() const { return kind_; }
  // A number no other handle of the process has (never 0).
  std::uint64_t Serial() const { return serial_; }
  const ArgumentDeclaration* Arguments() const { return signature_.arguments.get(); }
  const DataType& ReturnType() const { return signature_.return_type; }
  // What the parameter list asks of a call, counted once: the parameters
  // declared ("..." among them), those without default, whether "..." takes
  // the rest, and whether a parameter other than "..." has type void, which
  // no call can be made to.
  int Declared() const { return declared_; }
  int Required() const { return required_; }
  bool TakesRest() const { return takes_rest_; }
  bool Malformed() const { return malformed_; }
  // HashName of the k-th parameter's name (of "varargs" for "...").
  std::uint32_t ArgumentHash(std::size_t k) const { return argument_hashes_[k]; }
  // A script function's first few references to its parameters that run in
  // the call's own scope, in parameter order: what the call's scope can
  // remember as it binds the arguments, before the body looks for them.
  struct ParameterUse {
    std::uint64_t site;    // the reference's ExprNode::site
    std::uint32_t index;   // the parameter's place in the list
  };
  const std::vector<ParameterUse>& ParameterUses() const { return parameter_uses_; }
  // The uses of the k-th parameter: [UsesOf(k), UsesOf(k + 1)).
  const ParameterUse* UsesOf(std::size_t k) const { return parameter_uses_.data() + use_starts_[k]; }

  // The target of the handle's kind; null for another kind.
  ExtensionFunction* Extension() const;
  ContextFunction* Context() const;  // fh_builtin_context and fh_context
  const StmtNode* Body() const { return body_; }  // may be null: a function defined without body
  const StringProcedure* String() const;

  // The library the function lives in, or null.
  const ExtensionLibrary* Library() const { return library_.get(); }

 private:
  using Target = std::variant<ExtensionFunction*, ContextFunction*, std::unique_ptr<StmtNode>, StringProcedure>;
  FunctionHandle(FunctionKind kind, Target target, Signature signature, ExtensionLibraryRef library);

  // Declared first so that it is released last: nothing of the handle may
  // outlive the code it points into.
  ExtensionLibraryRef library_;
  FunctionKind kind_;
  std::uint64_t serial_;
  Signature signature_;
  Target target_;
  const StmtNode* body_ = nullptr;  // a script function's, read at every call
  int declared_ = 0;
  int required_ = 0;
  bool takes_rest_ = false;
  bool malformed_ = false;
  std::vector<std::uint32_t> argument_hashes_;
  std::vector<ParameterUse> parameter_uses_;
  std::vector<std::uint32_t> use_starts_;  // where each parameter's uses start, and the end
};

}  // namespace tovra
