// Bodies of the text built-ins (table indexes 0 to 14 and 60). Lengths and
// indexes count bytes, and every text ends at its first zero byte. A call
// with another argument count or type than declared gets the function's
// fallback result.
#pragma once

class DataValue;

namespace tovra::builtin {

DataValue* StringLength(DataValue** args, int argc);
DataValue* LeftString(DataValue** args, int argc);
DataValue* RightString(DataValue** args, int argc);
DataValue* MidString(DataValue** args, int argc);
DataValue* StringPatternMatch(DataValue** args, int argc);
DataValue* StringPatternMatchNoCase(DataValue** args, int argc);
DataValue* StringToInt(DataValue** args, int argc);
DataValue* IntToString(DataValue** args, int argc);
DataValue* SplitString(DataValue** args, int argc);
DataValue* UpperCase(DataValue** args, int argc);
DataValue* LowerCase(DataValue** args, int argc);
DataValue* TrimLeft(DataValue** args, int argc);
DataValue* TrimRight(DataValue** args, int argc);
DataValue* TrimQuotes(DataValue** args, int argc);
DataValue* FindString(DataValue** args, int argc);
DataValue* CompareNoCase(DataValue** args, int argc);

}  // namespace tovra::builtin
