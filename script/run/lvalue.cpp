// Assignment targets: forming them from the tree, reading them, their declared
// types, and storing into them, creating the containers a store needs.
#include <memory>
#include <string>

#include "script/run/script_context.h"

namespace tovra {

namespace {

// Turns an assignable expression into a chain of LValue nodes, the outermost element first and
// linked through inner down to a variable, and works on that chain by recursion. BuildLValue makes
// the chain, evaluating the index expressions once; reads, type lookups and stores then use the
// values it holds. A store finds the target's declared type, casts a copy of the value to it, and
// only then fetches the container through GetLValueRef, which creates what is absent.
// FindLValueRef makes the same descent but creates nothing. The variables themselves stay in
// scope_.
DataType TypeOf(basic_type t) {
  DataType type;
  type.SetType(t);
  return type;
}

const char* kNegativeIndex = "Indexed expression has negative index.";

// The element type of a container type; dynamic when it has none.
DataType ElementType(const DataType& container) {
  return container.SubType() ? *container.SubType() : TypeOf(bt_dynamic);
}

}  // namespace

bool SetElementTarget(LValue& target, const DataValue* index) {
  if (index && index->GetBasicType() == bt_int) {
    target.kind = lv_index;
    int at = 0;
    index->RetrieveValue(at);  // the low 32 bits
    target.index = at;
    return true;
  }
  if (index && index->GetBasicType() == bt_string) {
    target.kind = lv_key;
    index->RetrieveValue(target.name);
    return true;
  }
  return false;
}

// For a[i][j] the result is the element j, whose inner is the element i, whose inner is the
// variable a. Since out is filled only at the end, a failure at any level leaves it null.
int ScriptContext::BuildLValue(const ExprNode* node, std::unique_ptr<LValue>& out, std::string& error) {
  out.reset();
  if (node && node->kind == ex_variable) {
    out = std::make_unique<LValue>();
    out->kind = lv_variable;
    out->name = node->name;
    return RC_OK;
  }
  if (!node || node->kind != ex_index) {
    error = ExpressionPrefix(node) + "Expression did not evaluate to a valid l-value";
    return RC_ERROR;
  }
  auto target = std::make_unique<LValue>();
  // The inner target is built before this level's index is evaluated, so in a[i][j] the expression
  // i runs before j.
  int rc = BuildLValue(node->first.get(), target->inner, error);
  if (rc != RC_OK) return rc;
  ValueHolder index;
  rc = Evaluate(node->second.get(), index, error);
  if (rc != RC_OK) return rc;
  // A negative int passes here; reading or storing through the target reports it.
  if (!SetElementTarget(*target, index.Get())) {
    error = ExpressionPrefix(node) + "Unable to compute l-value.  Invalid index.";
    return RC_ERROR;
  }
  out = std::move(target);
  return RC_OK;
}

int ScriptContext::ReadVariable(std::uint64_t site, const std::string& name, std::uint32_t hash, DataValue& out,
                                std::string& error) {
  if (scope_.GetVariable(site, name, hash, out)) return RC_OK;
  error = "Variable not defined: " + name;
  return RC_ERROR;
}

int ScriptContext::AssignVariable(std::uint64_t site, const std::string& name, std::uint32_t hash,
                                  const DataValue& value, std::string& error) {
  switch (scope_.AssignVariable(site, name, hash, value)) {
    case ScriptScope::assigned: return RC_OK;
    case ScriptScope::cast_failed: error = "Unable to set value - cast error."; return RC_ERROR;
    default: error = "Error assigning value to variable " + name + "."; return RC_ERROR;
  }
}

int ScriptContext::ReadLValue(const LValue& target, DataValue& out, std::string& error) {
  // An LValue keeps only the name, so the lookup goes with site 0 and a hash computed here.
  if (target.kind == lv_variable) return ReadVariable(0, target.name, HashName(target.name), out, error);
  // Tested before the descent, so a[-1] reports the index even when a is not defined.
  if (target.kind == lv_index && target.index < 0) {
    error = kNegativeIndex;
    return RC_ERROR;
  }
  DataValue container;
  if (!target.inner) {
    error = "Internal or Unknown Error.";
    return RC_INTERNAL;
  }
  int rc = ReadLValue(*target.inner, container, error);
  if (rc != RC_OK) return rc;
  if (target.kind == lv_index) {
    if (container.GetValueAt(target.index, out)) return RC_OK;
    error = "Array value was not defined.";
  } else {
    if (container.GetBasicType() == bt_map && container.GetValueAt(target.name.c_str(), out)) return RC_OK;
    error = "Map value was not defined.";
  }
  return RC_ERROR;
}

bool ScriptContext::GetLValueType(const LValue& target, DataType& out) {
  if (target.kind == lv_variable) {
    // A variable that does not exist yet counts as dynamic, which lets a store go on and create
    // it.
    if (!scope_.GetVariableType(target.name, out)) out = TypeOf(bt_dynamic);
    return true;
  }
  DataType container;
  if (!target.inner || !GetLValueType(*target.inner, container)) return false;
  const basic_type t = container.GetBasicType();
  // Below a dynamic container everything is dynamic, however many levels follow.
  if (t == bt_dynamic) {
    out = container;
    return true;
  }
  // An element of an array type, or of a map type (by index or key alike).
  if ((t == bt_array && target.kind == lv_index) || t == bt_map) {
    out = ElementType(container);
    return true;
  }
  // Neither a key on an array nor an element of a plain int has a type; AssignLValue turns this
  // into its type mismatch error.
  return false;
}

int ScriptContext::AssignLValue(const LValue& target, const DataValue& value, std::string& error) {
  if (target.kind == lv_variable) return AssignVariable(0, target.name, HashName(target.name), value, error);
  DataType type;
  // Type, cast and index are checked before GetLValueRef, because that call may create containers:
  // a value that cannot be cast leaves the scope as it was.
  if (!GetLValueType(target, type)) {
    error = "Indexed expression does not match variable type.";
    return RC_ERROR;
  }
  DataValue stored = value;
  if (!stored.Cast(&type)) {
    error = "Unable to set value - cast error.";
    return RC_ERROR;
  }
  if (target.kind == lv_index && target.index < 0) {
    error = kNegativeIndex;
    return RC_ERROR;
  }
  ValueHolder container;
  const bool by_index = target.kind == lv_index;
  // The kind of this element decides what its container must be. With m undefined, m["k"][2] = 5
  // asks for an array at m["k"], which in turn asks for a map at m; both are made empty, and then
  // 5 is set at index 2.
  int rc = GetLValueRef(target.inner.get(), by_index ? bt_array : bt_map, container, error);
  if (rc != RC_OK) return rc;
  const bool set = by_index ? container.Get()->SetAt(target.index, stored)
                            : container.Get()->SetAt(target.name.c_str(), stored);
  if (set) return RC_OK;
  error = by_index ? "Unable to set array value." : "Unable to set map value.";
  return RC_ERROR;
}

// Negative indexes are rejected on the way down and containers are created on the way back up, so
// a bad index anywhere in the chain creates nothing.
int ScriptContext::GetLValueRef(const LValue* target, basic_type expected, ValueHolder& out, std::string& error) {
  out.Clear();
  if (!target) {
    error = "Internal or Unknown Error.";
    return RC_INTERNAL;
  }
  if (target->kind == lv_variable) {
    // An existing variable is handed out whatever it holds, without comparison to expected; the
    // caller's SetAt or ElementAt then has to cope with it.
    if (scope_.GetVariableRef(target->name, out)) return RC_OK;
    const DataValue empty{TypeOf(expected)};
    if (scope_.SetVariable(target->name, &empty) && scope_.GetVariableRef(target->name, out)) return RC_OK;
    error = "Runtime Error, General (348)";
    return RC_ERROR;
  }
  if (target->kind == lv_index && target->index < 0) {
    error = kNegativeIndex;
    return RC_ERROR;
  }
  const bool by_index = target->kind == lv_index;
  ValueHolder container;
  int rc = GetLValueRef(target->inner.get(), by_index ? bt_array : bt_map, container, error);
  if (rc != RC_OK) return rc;
  DataValue* c = container.Get();
  DataValue* element = nullptr;
  auto element_at = [&] {
    return by_index ? c->ElementAt(target->index, &element) : c->ElementAt(target->name.c_str(), &element);
  };
  // An element of another kind than expected is overwritten with an empty container, and its old
  // value is lost. The kind is read only when the lookup succeeded, as element may be null
  // otherwise.
  if (!element_at() || element->GetBasicType() != expected) {
    const DataValue empty{TypeOf(expected)};
    if (by_index) {
      c->SetAt(target->index, empty);
    } else {
      c->SetAt(target->name.c_str(), empty);
    }
    // Looked up again because element was fetched before the store, or is still null.
    if (!element_at()) {
      error = by_index ? "Runtime Error, General (381)" : "Runtime Error, General (415)";
      return RC_ERROR;
    }
  }
  // The holder only borrows the element, which continues to belong to its container.
  out.SetBorrowed(element);
  return RC_OK;
}

// Every failure, from an undefined variable to a negative index, gives RC_NO_LVALUE without an
// error text, so the caller decides what a missing target means.
int ScriptContext::FindLValueRef(const LValue& target, ValueHolder& out) {
  out.Clear();
  if (target.kind == lv_variable) return scope_.GetVariableRef(target.name, out) ? RC_OK : RC_NO_LVALUE;
  if (!target.inner || (target.kind == lv_index && target.index < 0)) return RC_NO_LVALUE;
  ValueHolder container;
  if (FindLValueRef(*target.inner, container) != RC_OK) return RC_NO_LVALUE;
  DataValue* element = nullptr;
  const bool found = target.kind == lv_index ? container.Get()->ElementAt(target.index, &element)
                                             : container.Get()->ElementAt(target.name.c_str(), &element);
  if (!found) return RC_NO_LVALUE;
  out.SetBorrowed(element);
  return RC_OK;
}

}  // namespace tovra
