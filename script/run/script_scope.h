// Where the names a script uses live: its variables, its functions and the
// extension libraries it loaded. Scopes form a chain from the innermost scope
// of a running script up to the engine's single root scope, which holds the
// built-ins, the host's functions and the global variables.
//
// A scope other than the root belongs to the one thread that runs it and
// takes no lock. The root is shared by every script thread and the host, so
// every operation that reads or changes it holds its (recursive) lock; values
// stored there are made private to it so that no text is shared with a
// script's thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "script/run/extension_library.h"
#include "script/run/function_handle.h"
#include "script/run/name_table.h"
#include "script/run/value_holder.h"
#include "values/data_type.h"
#include "values/data_value.h"

namespace tovra {

// A variable of a scope. A record that is not defined is a mask: it hides a
// variable of the same name in an enclosing scope.
struct VariableRecord {
  bool defined = false;
  DataType type;  // the declared type
  DataValue value;
};

class ScriptScope {
 public:
  // A scope without parent is a root and gets the lock.
  explicit ScriptScope(ScriptScope* parent);
  ScriptScope(const ScriptScope&) = delete;
  ScriptScope& operator=(const ScriptScope&) = delete;
  // Frees the variables, releases the functions, then lets go of the libraries.
  ~ScriptScope();

  ScriptScope* Parent() const { return parent_; }
  bool IsRoot() const { return parent_ == nullptr; }

  // Variables. Names are case-sensitive; "the chain" is this scope and its
  // parents up to the root.

  // Replaces any record of the name in this scope; false for a name that is
  // not an identifier.
  bool DefineVariable(std::string_view name, const DataType& type, const DataValue& value);
  // A record of this scope keeps its declared type (no cast here); a mask or a
  // new record becomes dynamic. False without value or for a bad name.
  bool SetVariable(std::string_view name, const DataValue* value);
  // What an assignment to a plain variable does in one walk: the value is
  // cast to the type of the first record of the name in the chain (dynamic
  // when there is none), then stored as SetVariable stores it.
  enum AssignResult { assigned, cast_failed, not_assigned };
  AssignResult AssignVariable(std::string_view name, DataValue value);
  // This scope's own defined record of the name, for change in place; null
  // in the root, for a mask or when only the parents hold the name.
  VariableRecord* LocalVariable(std::string_view name);
  // A copy of the first record of the name in the chain; false for a mask or
  // when there is none.
  bool GetVariable(std::string_view name, DataValue& out) const;
  bool GetVariableType(std::string_view name, DataType& out) const;
  // A borrowed reference to the variable's value for change in place. A
  // variable that only the parents hold is first copied into this scope, so a
  // write never reaches an enclosing scope. The root gives no references.
  bool GetVariableRef(std::string_view name, ValueHolder& out);
  bool IsVariable(std::string_view name) const;
  bool IsFunction(std::string_view name) const;
  bool IsDefined(std::string_view name) const { return IsVariable(name) || IsFunction(name); }
  // Removes this scope's variable and function of the name and masks a
  // variable that the parents still hold. Does nothing in the root.
  void Undefine(std::string_view name);
  // An array of the names of this scope's defined variables, in table order.
  bool ListVariables(DataValue& out) const;

  // Functions.
  bool AddFunction(std::string_view name, FunctionHandleRef handle);
  // The handle in the first scope of the chain that has the name, or null.
  FunctionHandleRef FindFunction(std::string_view name) const;
  // Parse the object's declaration and add it under the declared name; false,
  // with nothing changed, for a missing object or a declaration that does not
  // parse.
  bool AddExtensionObject(ExtensionFunction* function);
  bool AddContextObject(ContextFunction* function);
  bool AddBuiltinContextObject(ContextFunction* function);

  // Extension libraries, by the name given to the load (in practice the path
  // that FindExtensionLibrary found).
  bool LoadLibrary(const std::string& name);
  bool FreeLibrary(const std::string& name);
  bool IsLibraryLoaded(const std::string& name) const;

  // Makes this scope self-contained for a run on another thread: it takes in
  // what the scopes between it and the root hold and its parent becomes the
  // root.
  void Detach();

 private:
  // The root's lock, or nothing for every other scope.
  std::unique_lock<std::recursive_mutex> Guard() const;
  const VariableRecord* FirstDefined(std::string_view name, std::unique_lock<std::recursive_mutex>& guard) const;
  bool AddObject(ExtensionFunction* function, const ExtensionLibraryRef& library);
  bool AddObject(FunctionKind kind, ContextFunction* function, const ExtensionLibraryRef& library);
  void AddStringFunction(const char* declaration, const ExtensionLibraryRef& library, ReleaseStringProc release);
  void StoreValue(VariableRecord& record, const DataValue& value);
  void StoreValue(VariableRecord& record, DataValue&& value);

  ScriptScope* parent_;
  std::unique_ptr<std::recursive_mutex> lock_;
  NameTable<VariableRecord, 257> variables_;
  NameTable<FunctionHandleRef, 257> functions_;
  NameTable<ExtensionLibraryRef, 17> libraries_;
};

}  // namespace tovra
