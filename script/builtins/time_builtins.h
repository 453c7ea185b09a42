// Bodies of the time built-ins (table indexes 49 to 56). None raises an error:
// an unreadable time is the time 0 and an unreadable span is 0.
#pragma once

class DataValue;

namespace tovra::builtin {

DataValue* CurrentTime(DataValue** args, int argc);
DataValue* TimeToParts(DataValue** args, int argc);
DataValue* TimeToString(DataValue** args, int argc);
DataValue* TimeToInt(DataValue** args, int argc);
DataValue* TimeToArray(DataValue** args, int argc);
DataValue* TimeSpanToInt(DataValue** args, int argc);
DataValue* TimeSpanToParts(DataValue** args, int argc);
DataValue* TimeSpanToArray(DataValue** args, int argc);

}  // namespace tovra::builtin
