// Bodies of the built-ins for arrays, maps, type tests and value texts (table
// indexes 32 to 39, 63, 64 and 72). A call with another argument count or type
// than declared gets the function's fallback result.
#pragma once

class DataValue;

namespace tovra::builtin {

DataValue* Count(DataValue** args, int argc);
DataValue* GetKeys(DataValue** args, int argc);
DataValue* HasKey(DataValue** args, int argc);
DataValue* Concatenate(DataValue** args, int argc);
DataValue* IsString(DataValue** args, int argc);
DataValue* IsInt(DataValue** args, int argc);
DataValue* IsArray(DataValue** args, int argc);
DataValue* IsMap(DataValue** args, int argc);
DataValue* SortArray(DataValue** args, int argc);
DataValue* ValueToStringExpression(DataValue** args, int argc);
// No value when the text is no single constant expression.
DataValue* EvaluateConstantExpression(DataValue** args, int argc);

}  // namespace tovra::builtin
