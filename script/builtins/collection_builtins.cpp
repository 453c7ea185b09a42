/*
 * Implements the built-ins that inspect, join and sort arrays and maps, test types, and turn
 * values into expression text and back. Each body checks count and types first, then answers with
 * a newly allocated value or with none. Concatenate and SortArray share one path: AppendPresent
 * gathers the elements in a vector, and ArrayOf builds a new array from it, so the argument arrays
 * are not written to. The bodies keep no state between calls.
 */
#include "script/builtins/collection_builtins.h"

#include <vector>

#include "script/builtins/builtin_args.h"
#include "script/front/script_parser.h"
#include "script/builtins/sort_array.h"
#include "values/value_text.h"

namespace tovra::builtin {
namespace {

// The present elements of an array in index order; holes are left out.
void AppendPresent(const DataValue& array, std::vector<DataValue>& out) {
  DataValue element;
  for (int i = 0; i < array.GetSize(); ++i)
    if (array.GetValueAt(i, element)) out.push_back(element);
}

DataValue* ArrayOf(const std::vector<DataValue>& elements) {
  DataValue* array = NewEmpty(bt_array);
  for (const DataValue& element : elements) array->Add(element);
  return array;
}

DataValue* IsOfType(DataValue** args, int argc, basic_type type) {
  // A null argument has no type, so the answer is 0 for it.
  return NewInt(argc == 1 && IsType(args[0], type));
}

}  // namespace

DataValue* Count(DataValue** args, int argc) {
  if (argc != 1) return nullptr;
  return NewInt(args[0] ? args[0]->GetSize() : 0);
}

DataValue* GetKeys(DataValue** args, int argc) {
  if (argc != 1) return nullptr;
  DataValue* keys = NewEmpty(bt_array);
  // A value that is no map yields an empty array, while a wrong count yields no value.
  if (!IsType(args[0], bt_map)) return keys;
  std::string key;
  DataValue value;
  for (POSITION pos = args[0]->GetStartPosition(); pos != nullptr;) {
    // Also moves pos on, which is why the loop header has no step.
    args[0]->GetNextAssoc(pos, key, value);
    keys->Add(key);
  }
  return keys;
}

DataValue* HasKey(DataValue** args, int argc) {
  std::string_view key;
  if (argc != 2 || !IsType(args[0], bt_map) || !TextArg(args[1], key)) return NewInt(0);
  DataValue value;
  return NewInt(args[0]->GetValueAt(key.data(), value));
}

DataValue* Concatenate(DataValue** args, int argc) {
  if (argc != 2 || !IsType(args[0], bt_array) || !IsType(args[1], bt_array))
    return NewEmpty(bt_array);
  std::vector<DataValue> elements;
  // Holes close up here: 1, hole, 3 joined with 4 gives 1, 3, 4 at indexes 0 to 2.
  AppendPresent(*args[0], elements);
  AppendPresent(*args[1], elements);
  return ArrayOf(elements);
}

DataValue* IsString(DataValue** args, int argc) { return IsOfType(args, argc, bt_string); }
DataValue* IsInt(DataValue** args, int argc) { return IsOfType(args, argc, bt_int); }
DataValue* IsArray(DataValue** args, int argc) { return IsOfType(args, argc, bt_array); }
DataValue* IsMap(DataValue** args, int argc) { return IsOfType(args, argc, bt_map); }

DataValue* SortArray(DataValue** args, int argc) {
  std::string_view flags;
  if (argc != 2 || !IsType(args[0], bt_array) || !TextArg(args[1], flags))
    return NewEmpty(bt_array);
  bool no_case = false, descending = false;
  // Letters count in either case and any order, and others are ignored: "rN" sets both flags, ""
  // neither.
  for (char c : flags) {
    if (c == 'N' || c == 'n') no_case = true;
    if (c == 'R' || c == 'r') descending = true;
  }
  std::vector<DataValue> elements;
  AppendPresent(*args[0], elements);
  SortValues(elements, no_case, descending);
  return ArrayOf(elements);
}

DataValue* ValueToStringExpression(DataValue** args, int argc) {
  return NewText(argc == 1 ? DataValueToStringExpression(args[0]) : "");
}

DataValue* EvaluateConstantExpression(DataValue** args, int argc) {
  std::string_view text;
  if (argc != 1 || !TextArg(args[0], text)) return nullptr;
  // The view ends at the value's own terminating zero byte.
  DataValue* value = nullptr;
  // Zero means success and passes the new value to the caller.
  return QSEvalConstExpression(text.data(), &value) == 0 ? value : nullptr;
}

}  // namespace tovra::builtin
