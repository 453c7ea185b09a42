#include "script/run/script_scope.h"

#include <atomic>
#include <utility>

#include "script/front/script_parser.h"
#include "script/front/tokenizer.h"
#include "values/zqscript_data_version.h"

namespace tovra {

namespace {

// Name, parameters and return type from a declaration text; false when the
// text is missing or does not parse.
bool ParseSignature(const char* declaration, std::string& name, FunctionHandle::Signature& signature) {
  if (!declaration) return false;
  std::string error;
  ScriptParser parser;
  return parser.ParseDeclaration(declaration, name, signature.return_type, signature.arguments, error);
}

bool IsEllipsis(const ArgumentDeclaration& argument) {
  return argument.name.empty() && argument.type.GetBasicType() == bt_void;
}

std::atomic<std::uint64_t> next_incarnation{1};

}  // namespace

ScriptScope::ScriptScope(ScriptScope* parent)
    : parent_(parent),
      lock_(parent ? nullptr : std::make_unique<std::recursive_mutex>()),
      incarnation_(next_incarnation.fetch_add(1, std::memory_order_relaxed)),
      last_parent_(parent),
      parent_incarnation_(parent ? parent->incarnation_ : 0) {}

ScriptScope::~ScriptScope() {
  variables_.Clear();
  if (functions_.Size() != 0 && !IsRoot()) FunctionsChanged();
  functions_.Clear();
  libraries_.Clear();
}

// The chain above the scope is another, so what was found in it is not
// known any more. (Under the same incarnation of the same parent the chain
// is the same, and the function start found holds while the count of
// function changes it was found at does.)
void ScriptScope::NewParent(ScriptScope* parent) {
  incarnation_ = next_incarnation.fetch_add(1, std::memory_order_relaxed);
  last_parent_ = parent;
  parent_incarnation_ = parent->incarnation_;
  function_start_ = nullptr;
  function_start_generation_ = 0;
}

void ScriptScope::EmptyInGeneral() {
  parked_function_ = 0;
  if (bound_whole_ && variables_.Size() == bound_ && variables_.Park()) parked_function_ = bound_function_;
  // What the references found stays right only for parked records.
  if (parked_function_ == 0) {
    variables_.Clear();
    ForgetSiteRecords();
  }
  bound_whole_ = false;
  // A call's scope seldom holds more than its variables.
  if (functions_.Size() != 0) {
    functions_.Clear();
    FunctionsChanged();
  }
  if (libraries_.Size() != 0) libraries_.Clear();
  parent_ = nullptr;
}

// The first record of the name in the chain if it is defined, null for a mask
// or no record; `guard` holds the lock of the scope it belongs to for as long
// as the caller reads it.
const VariableRecord* ScriptScope::FirstDefined(std::string_view name, std::uint32_t hash,
                                                std::unique_lock<std::recursive_mutex>& guard) const {
  // Only the root has a lock, and it ends the chain.
  const ScriptScope* scope = this;
  for (; scope->parent_; scope = scope->parent_) {
    if (const VariableRecord* record = scope->variables_.Find(name, hash)) return record->defined ? record : nullptr;
  }
  guard = scope->Guard();
  if (const VariableRecord* record = scope->variables_.Find(name, hash)) return record->defined ? record : nullptr;
  guard = {};
  return nullptr;
}

void ScriptScope::StoreValue(VariableRecord& record, const DataValue& value) {
  record.value = value;
  if (IsRoot()) record.value.Localize();
}

void ScriptScope::StoreValue(VariableRecord& record, DataValue&& value) {
  record.value = std::move(value);
  if (IsRoot()) record.value.Localize();
}

ScriptScope::AssignResult ScriptScope::AssignVariable(std::string_view name, std::uint32_t hash, DataValue value) {
  {
    std::unique_lock<std::recursive_mutex> guard;
    const VariableRecord* first = FirstDefined(name, hash, guard);
    // Without a record the type is dynamic, to which every value conforms.
    if (first && !value.Cast(&first->type)) return cast_failed;
    if (first && !guard.owns_lock() && !IsRoot()) {
      // The first record is this scope's own exactly when it is found here.
      if (VariableRecord* own = variables_.Find(name, hash); own == first) {
        StoreValue(*own, std::move(value));
        return assigned;
      }
    }
  }
  return SetVariable(name, &value) ? assigned : not_assigned;
}

VariableRecord* ScriptScope::FindLocalRecord(std::uint64_t site, std::string_view name, std::uint32_t hash) const {
  VariableRecord* record = const_cast<NameTable<VariableRecord, 257>&>(variables_).Find(name, hash);
  if (record) site_records_[site % kSiteRecords] = {site, record};
  return record;
}

ScriptScope::AssignResult ScriptScope::AssignVariable(std::uint64_t site, std::string_view name, std::uint32_t hash,
                                                      DataValue value) {
  if (site != 0 && !IsRoot()) {
    // A defined record here is the first in the chain; a mask or none takes the walk.
    if (VariableRecord* record = LocalRecord(site, name, hash); record && record->defined) {
      if (!value.Cast(&record->type)) return cast_failed;
      StoreValue(*record, std::move(value));
      return assigned;
    }
  }
  return AssignVariable(name, hash, std::move(value));
}

bool ScriptScope::GetVariable(std::uint64_t site, std::string_view name, std::uint32_t hash, DataValue& out) const {
  if (site == 0 || IsRoot()) return GetVariable(name, hash, out);
  if (const VariableRecord* record = LocalRecord(site, name, hash)) {
    if (!record->defined) return false;
    out = record->value;
    return true;
  }
  // Without a record here the walk goes on in the parent.
  return parent_->GetVariable(name, hash, out);
}

VariableRecord* ScriptScope::FindSiteRecord(const ExprNode& reference) const {
  if (reference.site == 0 || IsRoot()) return nullptr;
  return FindLocalRecord(reference.site, reference.name, reference.name_hash);
}

VariableRecord* ScriptScope::LocalVariable(std::string_view name, std::uint32_t hash) {
  if (IsRoot()) return nullptr;
  VariableRecord* record = variables_.Find(name, hash);
  return record && record->defined ? record : nullptr;
}

bool ScriptScope::DefineVariable(std::string_view name, const DataType& type, const DataValue& value) {
  if (!IsIdentifier(name)) return false;
  auto guard = Guard();
  // It may give a parameter's record another type: the records do not park.
  bound_whole_ = false;
  VariableRecord& record = variables_.Set(name, VariableRecord{true, type, {}});
  StoreValue(record, value);
  return true;
}

void ScriptScope::LetParkedGo() {
  variables_.Clear();
  ForgetSiteRecords();
}

void ScriptScope::DefineArgument(std::string_view name, std::uint32_t hash, const DataType& type, DataValue&& value,
                                 const FunctionHandle::ParameterUse* uses,
                                 const FunctionHandle::ParameterUse* uses_end) {
  // Calls' scopes are never the root; the root takes its lock the usual way.
  if (IsRoot()) {
    DefineVariable(name, type, value);
    return;
  }
  // A parked record is this parameter's, in the same place: the references
  // that found it still have it.
  const bool resumed = resuming_ && variables_.Parked() != 0;
  if (!resumed) ++bound_;
  VariableRecord& record = resumed ? variables_.Resume() : variables_.Entry(name, hash);
  record.defined = true;
  // A reused record mostly has the type already.
  if (record.type.GetBasicType() != type.GetBasicType() || record.type.SubType() || type.SubType()) record.type = type;
  record.value = std::move(value);
  if (resumed) return;
  for (; uses != uses_end; ++uses) site_records_[uses->site % kSiteRecords] = {uses->site, &record};
}

bool ScriptScope::SetVariable(std::string_view name, const DataValue* value) {
  if (!value || !IsIdentifier(name)) return false;
  auto guard = Guard();
  VariableRecord* record = variables_.Find(name);
  if (!record || !record->defined) {
    DataType dynamic;
    dynamic.SetType(bt_dynamic);
    record = &variables_.Set(name, VariableRecord{true, dynamic, {}});
  }
  StoreValue(*record, *value);
  return true;
}

bool ScriptScope::GetVariable(std::string_view name, std::uint32_t hash, DataValue& out) const {
  std::unique_lock<std::recursive_mutex> guard;
  const VariableRecord* record = FirstDefined(name, hash, guard);
  if (!record) return false;
  out = record->value;
  // A copy from the root is made private before it leaves the lock.
  if (guard.owns_lock()) out.Localize();
  return true;
}

bool ScriptScope::GetVariableType(std::string_view name, DataType& out) const {
  std::unique_lock<std::recursive_mutex> guard;
  const VariableRecord* record = FirstDefined(name, HashName(name), guard);
  if (!record) return false;
  out = record->type;
  return true;
}

bool ScriptScope::GetVariableRef(std::string_view name, ValueHolder& out) {
  if (IsRoot()) return false;
  VariableRecord* record = variables_.Find(name);
  if (!record) {
    DataValue value;
    DataType type;
    if (!parent_->GetVariable(name, value) || !parent_->GetVariableType(name, type)) return false;
    record = &variables_.Set(name, VariableRecord{true, type, value});
  }
  if (!record->defined) return false;
  out.SetBorrowed(&record->value);
  return true;
}

bool ScriptScope::IsVariable(std::string_view name) const {
  std::unique_lock<std::recursive_mutex> guard;
  return FirstDefined(name, HashName(name), guard) != nullptr;
}

bool ScriptScope::IsFunction(std::string_view name) const {
  for (const ScriptScope* scope = this; scope; scope = scope->parent_) {
    auto guard = scope->Guard();
    if (scope->functions_.Find(name)) return true;
  }
  return false;
}

void ScriptScope::Undefine(std::string_view name) {
  if (IsRoot()) return;
  bound_whole_ = false;
  if (variables_.Remove(name)) ForgetSiteRecords();
  if (functions_.Remove(name)) FunctionsChanged();
  if (parent_->IsVariable(name)) variables_.Set(name, VariableRecord{});
}

bool ScriptScope::ListVariables(DataValue& out) const {
  DataType array;
  array.SetType(bt_array);
  DataValue names(array);
  auto guard = Guard();
  variables_.ForEach([&](const std::string& name, const VariableRecord& record) {
    if (record.defined) names.Add(DataValue(name));
  });
  out = names;
  return true;
}

bool ScriptScope::AddFunction(std::string_view name, FunctionHandleRef handle) {
  if (!handle) return false;
  auto guard = Guard();
  functions_.Set(name, std::move(handle));
  if (!IsRoot()) FunctionsChanged();
  return true;
}

const ScriptScope* ScriptScope::FunctionStart() const {
  if (IsRoot()) return this;
  const std::uint64_t now = FunctionGeneration();
  if (function_start_generation_ == now) return function_start_;
  const ScriptScope* start = this;
  while (!start->IsRoot() && start->functions_.Size() == 0) {
    const ScriptScope* parent = start->parent_;
    if (!parent->IsRoot() && parent->function_start_generation_ == now) {
      start = parent->function_start_;
      break;
    }
    start = parent;
  }
  function_start_ = start;
  function_start_generation_ = now;
  return start;
}

FunctionHandleRef ScriptScope::FindFunction(std::string_view name, std::uint32_t hash) const {
  const FunctionFound found = FindFunctionBelowRoot(name, hash);
  return found.handle ? found.handle->shared_from_this() : found.root->FindRootFunction(name, hash);
}

ScriptScope::FunctionFound ScriptScope::FindFunctionBelowRoot(std::string_view name, std::uint32_t hash) const {
  const ScriptScope* scope = FunctionStart();
  for (; !scope->IsRoot(); scope = scope->parent_->FunctionStart())
    if (const FunctionHandleRef* handle = scope->functions_.Find(name, hash)) return {handle->get(), nullptr};
  return {nullptr, scope};
}

ScriptScope::FunctionFound ScriptScope::FindCalleeAfresh(std::uint64_t site, std::string_view name,
                                                          std::uint32_t hash) const {
  // The generation is read before the walk: a change during it leaves the entry stale.
  const std::uint64_t now = FunctionGeneration();
  const FunctionFound found = FindFunctionBelowRoot(name, hash);
  // The root's functions change under other threads: a scope below it keeps
  // only that the walk ended there; the root itself keeps nothing.
  if (!IsRoot()) call_sites_[site % kCallSites] = {site, now, incarnation_, found};
  return found;
}

FunctionHandleRef ScriptScope::FindRootFunction(std::string_view name, std::uint32_t hash) const {
  auto guard = Guard();
  const FunctionHandleRef* handle = functions_.Find(name, hash);
  return handle ? *handle : nullptr;
}

bool ScriptScope::AddObject(ExtensionFunction* function, const ExtensionLibraryRef& library) {
  std::string name;
  FunctionHandle::Signature signature;
  if (!function || !ParseSignature(function->Declaration(), name, signature)) return false;
  return AddFunction(name, FunctionHandle::MakeExtension(function, std::move(signature), library));
}

bool ScriptScope::AddObject(FunctionKind kind, ContextFunction* function, const ExtensionLibraryRef& library) {
  std::string name;
  FunctionHandle::Signature signature;
  if (!function || !ParseSignature(function->Declaration(), name, signature)) return false;
  return AddFunction(name, FunctionHandle::MakeContext(kind, function, std::move(signature), library));
}

bool ScriptScope::AddExtensionObject(ExtensionFunction* function) { return AddObject(function, nullptr); }

bool ScriptScope::AddContextObject(ContextFunction* function) { return AddObject(fh_context, function, nullptr); }

bool ScriptScope::AddBuiltinContextObject(ContextFunction* function) {
  return AddObject(fh_builtin_context, function, nullptr);
}

// A string-protocol function is taken only when it returns a string, takes
// strings (and perhaps "...") and the library defines a procedure of its name;
// anything else is skipped without a word.
void ScriptScope::AddStringFunction(const char* declaration, const ExtensionLibraryRef& library,
                                    ReleaseStringProc release) {
  std::string name;
  FunctionHandle::Signature signature;
  if (!ParseSignature(declaration, name, signature)) return;
  if (signature.return_type.GetBasicType() != bt_string) return;
  for (const ArgumentDeclaration* a = signature.arguments.get(); a; a = a->next.get())
    if (a->type.GetBasicType() != bt_string && !IsEllipsis(*a)) return;
  auto procedure = library->ExportAs<StringExtensionFunction>(name.c_str());
  if (!procedure) return;
  AddFunction(name, FunctionHandle::MakeString({procedure, release}, std::move(signature), library));
}

bool ScriptScope::LoadLibrary(const std::string& name) {
  auto guard = Guard();
  ExtensionLibraryRef library;
  if (const ExtensionLibraryRef* held = libraries_.Find(name)) library = *held;
  if (!library) library = ExtensionLibrary::Open(name);
  if (!library) return false;
  // Returning without recording the library drops the only reference to one
  // loaded by this call, which unloads it again.
  if (auto version = library->ExportAs<DataVersionProc>("ZQScriptDataVersion"))
    if (version() != ZQScriptDataVersion()) return false;

  auto enumerate = library->ExportAs<EnumerateFunctionsProc>("QSEnumerateFunctions");
  auto release = library->ExportAs<ReleaseStringProc>("QSReleaseString");
  if (enumerate && release) {
    for (int i = 0; const char* declaration = enumerate(i); ++i) AddStringFunction(declaration, library, release);
  } else {
    auto extensions = library->ExportAs<GetExtensionFunctionProc>("GetExtensionFunction");
    auto contexts = library->ExportAs<GetContextFunctionProc>("GetContextFunction");
    if (!extensions && !contexts) return false;
    if (extensions)
      for (int i = 0; ExtensionFunction* function = extensions(i); ++i) AddObject(function, library);
    if (contexts)
      for (int i = 0; ContextFunction* function = contexts(i); ++i) AddObject(fh_context, function, library);
  }
  libraries_.Set(name, std::move(library));
  return true;
}

// Every function of this scope that lives in the library goes with it, however
// it came here. A handle that another scope holds (a global copy, say) keeps
// the library loaded until it is released in its turn.
bool ScriptScope::FreeLibrary(const std::string& name) {
  auto guard = Guard();
  const ExtensionLibraryRef* held = libraries_.Find(name);
  if (!held || !*held) return true;
  const ExtensionLibrary& library = **held;
  functions_.RemoveIf([&library](const std::string&, const FunctionHandleRef& handle) {
    return handle->Library() && handle->Library()->SameLibraryAs(library);
  });
  if (!IsRoot()) FunctionsChanged();
  libraries_.Remove(name);
  return true;
}

bool ScriptScope::IsLibraryLoaded(const std::string& name) const {
  for (const ScriptScope* scope = this; scope; scope = scope->parent_) {
    auto guard = scope->Guard();
    if (scope->libraries_.Find(name)) return true;
  }
  return false;
}

// Takes in, nearest scope first, every variable (masks included), library and
// function whose name this scope does not hold yet, so the detached run sees
// the names it saw before; then makes every value private to the run.
void ScriptScope::Detach() {
  if (IsRoot()) return;
  ScriptScope* root = parent_;
  while (root->parent_) root = root->parent_;
  for (ScriptScope* scope = parent_; scope != root; scope = scope->parent_) {
    scope->variables_.ForEach([this](const std::string& name, const VariableRecord& record) {
      if (!variables_.Find(name)) variables_.Set(name, record);
    });
    scope->libraries_.ForEach([this](const std::string& name, const ExtensionLibraryRef& library) {
      if (!libraries_.Find(name)) libraries_.Set(name, library);
    });
    scope->functions_.ForEach([this](const std::string& name, const FunctionHandleRef& handle) {
      if (!functions_.Find(name)) functions_.Set(name, handle);
    });
  }
  variables_.ForEach([](const std::string&, VariableRecord& record) { record.value.Localize(); });
  parent_ = root;
  FunctionsChanged();
}

}  // namespace tovra
