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

#include <array>
#include <atomic>
#include <cstdint>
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

// An emptied record of a table keeps its type, which holds no value and which
// the next definition overwrites.
inline void ForgetValue(VariableRecord& record) {
  record.defined = false;
  record.value = DataValue();
}

class ScriptScope {
 public:
  // A scope without parent is a root and gets the lock.
  explicit ScriptScope(ScriptScope* parent);
  ScriptScope(const ScriptScope&) = delete;
  ScriptScope& operator=(const ScriptScope&) = delete;
  // Frees the variables, releases the functions, then lets go of the libraries.
  ~ScriptScope();

  // For a scope kept for reuse (never a root): Empty releases what it holds
  // as its destruction would, but keeps the room its tables allocated (and
  // parked parameters, see BeginArguments), and leaves it without parent;
  // Reuse makes it a new scope below `parent`.
  void Empty() {
    // The common end of a call: nothing but its whole parameters, which park.
    if (bound_whole_ && variables_.Size() == bound_ && functions_.Size() == 0 && libraries_.Size() == 0 &&
        variables_.Park()) {
      parked_function_ = bound_function_;
      bound_whole_ = false;
      parent_ = nullptr;
      return;
    }
    EmptyInGeneral();
  }
  void Reuse(ScriptScope* parent) {
    // Under the same parent as before, what the call sites found still holds.
    if (parent != last_parent_ || parent->incarnation_ != parent_incarnation_) NewParent(parent);
    parent_ = parent;
  }

  ScriptScope* Parent() const { return parent_; }
  bool IsRoot() const { return parent_ == nullptr; }

  // Variables. Names are case-sensitive; "the chain" is this scope and its
  // parents up to the root.

  // Replaces any record of the name in this scope; false for a name that is
  // not an identifier.
  bool DefineVariable(std::string_view name, const DataType& type, const DataValue& value);
  // A call's arguments are bound between BeginArguments, given the
  // function's Serial and parameter count, and EndArguments, which says all
  // of them were. A scope emptied after such a binding that holds nothing
  // but the parameters keeps their records where they are (parked): the next
  // binding for the same function takes them back without a lookup, and what
  // the references found in them stays right.
  void BeginArguments(std::uint64_t function, unsigned parameters) {
    resuming_ = function == parked_function_ && variables_.Parked() == parameters;
    if (parked_function_ != 0 && !resuming_) LetParkedGo();
    parked_function_ = 0;
    bound_function_ = function;
    // Resumed records are all of them; what counts is only that the
    // binding ends (EndArguments).
    bound_ = resuming_ ? parameters : 0;
    bound_whole_ = false;
  }
  void EndArguments() { bound_whole_ = true; }
  // Whether this binding takes back the parked records of the same
  // function's parameters, which then come by position (ResumeArgument).
  bool Resuming() const { return resuming_; }
  // DefineArgument while Resuming, for each parameter in order: its parked
  // record, which the references that found it still have, is back for the
  // caller to put the value in (void until then). It has the parameter's
  // type still: a definition in the scope, the one change of a record's
  // type in place, keeps the scope from parking (see DefineVariable).
  DataValue& ResumeArgument() {
    VariableRecord& record = variables_.Resume();
    record.defined = true;
    return record.value;
  }
  // DefineVariable for a name the parser has checked already: a parameter;
  // `hash` is HashName(name). The references to it in [uses, uses_end) (the
  // ParameterUse entries of its function) then find its record without a
  // lookup: each must be a reference to this name that runs in this scope.
  void DefineArgument(std::string_view name, std::uint32_t hash, const DataType& type, DataValue&& value,
                      const FunctionHandle::ParameterUse* uses, const FunctionHandle::ParameterUse* uses_end);
  // A record of this scope keeps its declared type (no cast here); a mask or a
  // new record becomes dynamic. False without value or for a bad name.
  bool SetVariable(std::string_view name, const DataValue* value);
  // What an assignment to a plain variable does in one walk: the value is
  // cast to the type of the first record of the name in the chain (dynamic
  // when there is none), then stored as SetVariable stores it.
  enum AssignResult { assigned, cast_failed, not_assigned };
  AssignResult AssignVariable(std::string_view name, DataValue value) {
    return AssignVariable(name, HashName(name), std::move(value));
  }
  // `hash` is HashName(name), as the syntax tree carries it.
  AssignResult AssignVariable(std::string_view name, std::uint32_t hash, DataValue value);
  // The same for the variable reference `site` (ExprNode::site; 0: none).
  AssignResult AssignVariable(std::uint64_t site, std::string_view name, std::uint32_t hash, DataValue value);
  // This scope's own defined record of the name, for change in place; null
  // in the root, for a mask or when only the parents hold the name.
  VariableRecord* LocalVariable(std::string_view name, std::uint32_t hash);
  // The same for a variable reference (an ExprNode of kind ex_variable), by
  // its remembered record: what the evaluator reads and stores in place.
  VariableRecord* SiteVariable(const ExprNode& reference) {
    VariableRecord* record = KeptRecord(reference.site);
    if (!record) record = FindSiteRecord(reference);
    return record && record->defined ? record : nullptr;
  }
  // A copy of the first record of the name in the chain; false for a mask or
  // when there is none.
  bool GetVariable(std::string_view name, DataValue& out) const { return GetVariable(name, HashName(name), out); }
  bool GetVariable(std::string_view name, std::uint32_t hash, DataValue& out) const;
  // A remembered record of this scope is read in line, any other by the walk.
  bool GetVariable(const ExprNode& reference, DataValue& out) const {
    const VariableRecord* kept = KeptRecord(reference.site);
    if (!kept) return GetVariable(reference.site, reference.name, reference.name_hash, out);
    if (!kept->defined) return false;
    out = kept->value;
    return true;
  }
  // The same by the walk for the reference `site` (ExprNode::site; 0: none).
  bool GetVariable(std::uint64_t site, std::string_view name, std::uint32_t hash, DataValue& out) const;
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
  FunctionHandleRef FindFunction(std::string_view name) const { return FindFunction(name, HashName(name)); }
  FunctionHandleRef FindFunction(std::string_view name, std::uint32_t hash) const;
  // The same for a call, without a counted reference: the handle in the
  // first scope below the root that has the name, or none and the root, for
  // FindRootFunction. Such a handle stays in its scope while that scope's own
  // context waits, as no other context changes that scope's functions.
  struct FunctionFound {
    const FunctionHandle* handle;
    const ScriptScope* root;
  };
  FunctionFound FindFunctionBelowRoot(std::string_view name, std::uint32_t hash) const;
  // FindFunctionBelowRoot for the call `site` (ExprNode::site): its answer is
  // kept until a function is added to or removed from a scope below the root
  // anywhere, or this scope is reused below another parent, so a call made
  // again finds its function without the walk.
  FunctionFound FindCallee(std::uint64_t site, std::string_view name, std::uint32_t hash) const {
    const CallSite& kept = call_sites_[site % kCallSites];
    if (kept.site == site && kept.incarnation == incarnation_ && kept.generation == FunctionGeneration())
      return kept.found;
    return FindCalleeAfresh(site, name, hash);
  }
  // The root's own handle of the name (taken under its lock), or null.
  FunctionHandleRef FindRootFunction(std::string_view name, std::uint32_t hash) const;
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
  std::unique_lock<std::recursive_mutex> Guard() const {
    return lock_ ? std::unique_lock<std::recursive_mutex>(*lock_) : std::unique_lock<std::recursive_mutex>();
  }
  const VariableRecord* FirstDefined(std::string_view name, std::uint32_t hash,
                                     std::unique_lock<std::recursive_mutex>& guard) const;
  // Where a search for a function may begin in place of this scope: no scope
  // from this one up to it (it excluded) holds a function. The answer is kept
  // while no function is added to a scope below the root anywhere, so a call
  // deep in a recursion finds its function in a step or two.
  const ScriptScope* FunctionStart() const;
  static std::uint64_t FunctionGeneration() { return function_generation_.load(std::memory_order_relaxed); }
  // FindCallee's walk, whose answer it keeps for the site.
  FunctionFound FindCalleeAfresh(std::uint64_t site, std::string_view name, std::uint32_t hash) const;
  [[gnu::noinline]] void NewParent(ScriptScope* parent);
  [[gnu::noinline]] void EmptyInGeneral();
  // Parked records that the next binding does not take go as Empty would
  // have let them go.
  [[gnu::noinline]] void LetParkedGo();
  bool AddObject(ExtensionFunction* function, const ExtensionLibraryRef& library);
  bool AddObject(FunctionKind kind, ContextFunction* function, const ExtensionLibraryRef& library);
  void AddStringFunction(const char* declaration, const ExtensionLibraryRef& library, ReleaseStringProc release);
  void StoreValue(VariableRecord& record, const DataValue& value);
  void StoreValue(VariableRecord& record, DataValue&& value);
  // This scope's record of the name (a mask included), or null; remembered
  // for the reference `site`, so that the reads and writes of a loop skip the
  // table. The root remembers nothing: it is shared between threads.
  VariableRecord* LocalRecord(std::uint64_t site, std::string_view name, std::uint32_t hash) const {
    VariableRecord* kept = KeptRecord(site);
    return kept ? kept : FindLocalRecord(site, name, hash);
  }
  // The record remembered for `site`, or null. (The root's entries stay
  // empty, and no reference has site 0: an empty entry's record is null.)
  VariableRecord* KeptRecord(std::uint64_t site) const {
    const SiteRecord& kept = site_records_[site % kSiteRecords];
    return kept.site == site ? kept.record : nullptr;
  }
  // SiteVariable's LocalRecord for a reference not remembered yet (none in
  // the root); out of line, so that the kept record's way loads no more of
  // the reference than its site.
  [[gnu::noinline]] VariableRecord* FindSiteRecord(const ExprNode& reference) const;
  // LocalRecord's table lookup, for a reference not remembered yet.
  VariableRecord* FindLocalRecord(std::uint64_t site, std::string_view name, std::uint32_t hash) const;

  // Counts the additions and removals of functions in scopes below the root
  // (and the detaching of scopes), which are what can make a kept
  // FunctionStart or call site wrong. Such scopes belong to one thread each;
  // the count is shared only so that a scope handed to another thread cannot
  // meet a count it was found at.
  inline static std::atomic<std::uint64_t> function_generation_{1};
  static void FunctionsChanged() { function_generation_.fetch_add(1, std::memory_order_relaxed); }

  ScriptScope* parent_;
  std::unique_ptr<std::recursive_mutex> lock_;
  // FunctionStart's answer and the count of function additions it was found
  // at (0: none yet). The root keeps none: it is shared between threads.
  mutable const ScriptScope* function_start_ = nullptr;
  mutable std::uint64_t function_start_generation_ = 0;
  NameTable<VariableRecord, 257> variables_;
  // The records that variable references found here. A record of this scope
  // is always the first of its name in the chain, and adding names moves no
  // record, so only a removal can make an entry wrong: it empties them all,
  // as emptying the scope does unless it parks its records.
  struct SiteRecord {
    std::uint64_t site = 0;  // 0: none (no reference has 0)
    VariableRecord* record = nullptr;
  };
  static constexpr unsigned kSiteRecords = 16;
  void ForgetSiteRecords() { site_records_.fill({}); }
  // The binding under way or last done, and the function whose parameters'
  // records are parked (0: none).
  std::uint64_t bound_function_ = 0;
  std::uint64_t parked_function_ = 0;
  unsigned bound_ = 0;       // parameters bound so far
  bool bound_whole_ = false;  // EndArguments came, and no name went since
  bool resuming_ = false;     // the binding takes back parked records
  mutable std::array<SiteRecord, kSiteRecords> site_records_{};
  // What call sites found from this scope. An entry holds while the count
  // of function changes is the one it was found at and the scope is the same
  // incarnation: one number for each life of the scope below one parent (a
  // reused scope keeps it when it comes back under the same incarnation of
  // the same parent, whose chain is then the same).
  struct CallSite {
    std::uint64_t site = 0;
    std::uint64_t generation = 0;
    std::uint64_t incarnation = 0;
    FunctionFound found{};
  };
  static constexpr unsigned kCallSites = 8;
  mutable std::array<CallSite, kCallSites> call_sites_{};
  std::uint64_t incarnation_;
  const ScriptScope* last_parent_;
  std::uint64_t parent_incarnation_;
  // A call's scope seldom holds a function and hardly ever a library.
  NameTable<FunctionHandleRef, 257, 2> functions_;
  NameTable<ExtensionLibraryRef, 17, 1> libraries_;
};

}  // namespace tovra
