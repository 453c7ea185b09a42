#include "script/builtins/time_builtins.h"

#include "script/builtins/builtin_args.h"
#include "script/builtins/script_time.h"

namespace tovra::builtin {
namespace {

// The argument of a one-argument function, null for another count.
const DataValue* OnlyArg(DataValue** args, int argc) { return argc == 1 ? args[0] : nullptr; }

// The parts of a time in local time, all 0 when it cannot be converted.
TimeParts LocalParts(const DataValue* time) {
  TimeParts parts;
  if (!FileTimeToParts(ScriptValueToTime(time), true, parts)) parts = {};
  return parts;
}

DataValue* PartsMap(const DataValue* time) {
  const TimeParts p = LocalParts(time);
  DataValue* map = NewEmpty(bt_map);
  map->SetAt("Year", p.year);
  map->SetAt("Month", p.month);
  map->SetAt("Day", p.day);
  map->SetAt("Hour", p.hour);
  map->SetAt("Minute", p.minute);
  map->SetAt("Second", p.second);
  return map;
}

DataValue* PartsArray(const DataValue* time) {
  const TimeParts p = LocalParts(time);
  DataValue* array = NewEmpty(bt_array);
  for (std::int64_t part : {p.year, p.month, p.day, p.hour, p.minute, p.second}) array->Add(part);
  return array;
}

}  // namespace

DataValue* CurrentTime(DataValue**, int argc) { return NewInt(argc == 0 ? CurrentFileTime() : 0); }

DataValue* TimeToParts(DataValue** args, int argc) {
  return argc == 1 ? PartsMap(args[0]) : NewEmpty(bt_map);
}

DataValue* TimeToString(DataValue** args, int argc) {
  std::string_view format;
  if (argc != 2 || !TextArg(args[1], format)) return NewText("");
  // The view ends at the text's first zero byte, which is where the value's
  // own text ends too, so its data is a terminated string.
  return NewText(FormatFileTime(ScriptValueToTime(args[0]), format.data()));
}

DataValue* TimeToInt(DataValue** args, int argc) {
  return NewInt(argc == 1 ? ScriptValueToTime(args[0]) : 0);
}

DataValue* TimeToArray(DataValue** args, int argc) {
  return argc == 1 ? PartsArray(args[0]) : NewEmpty(bt_array);
}

DataValue* TimeSpanToInt(DataValue** args, int argc) {
  return NewInt(ScriptValueToTimeSpan(OnlyArg(args, argc)));
}

DataValue* TimeSpanToParts(DataValue** args, int argc) {
  if (argc != 1) return NewEmpty(bt_map);
  const SpanParts p = SplitTimeSpan(ScriptValueToTimeSpan(args[0]));
  DataValue* map = NewEmpty(bt_map);
  map->SetAt("Days", p.days);
  map->SetAt("Hours", p.hours);
  map->SetAt("Minutes", p.minutes);
  map->SetAt("Seconds", p.seconds);
  return map;
}

DataValue* TimeSpanToArray(DataValue** args, int argc) {
  if (argc != 1) return NewEmpty(bt_array);
  const SpanParts p = SplitTimeSpan(ScriptValueToTimeSpan(args[0]));
  DataValue* array = NewEmpty(bt_array);
  for (std::int64_t part : {p.days, p.hours, p.minutes, p.seconds}) array->Add(part);
  return array;
}

}  // namespace tovra::builtin
