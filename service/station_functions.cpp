// ScheduleScript, a row for the script scheduler, and GetRemoteStationID,
// the station identifier of the SystemInfo component.
#include <string>

#include "component/system_info.h"
#include "script/builtins/builtin_args.h"
#include "script/builtins/script_time.h"
#include "service/created_component.h"
#include "service/host_function.h"
#include "service/script_host.h"

namespace tovra {
namespace {

DataValue* ScheduleScript(ScriptHost& host, DataValue** args, int argc) {
  std::string path, init, recurrence;
  if (argc != 4 || !builtin::TextArg(args, argc, 0, path) || !builtin::TextArg(args, argc, 1, init) ||
      !builtin::TextArg(args, argc, 3, recurrence))
    return builtin::NewInt(0);
  // A time text is local, a time alone means today; an int is the time itself.
  const std::int64_t start = ScriptValueToTime(args[2]);
  if (start == 0) return builtin::NewInt(0);
  // Letter case counts: "rrule:" gets the prefix too, and then fails the
  // scheduler's validation.
  if (!recurrence.empty() && recurrence.compare(0, 6, "RRULE:") != 0) recurrence.insert(0, "RRULE:");
  return builtin::NewInt(host.AddSchedule(path.c_str(), init.c_str(), start, recurrence.c_str()));
}

DataValue* GetRemoteStationID(ScriptHost&, DataValue**, int argc) {
  if (argc != 0) return builtin::NewInt(0);
  CreatedComponent<ISystemInfo> info(CLSID_SystemInfo);
  if (!info) return builtin::NewInt(0);
  int id = 0;
  const int r = info->GetValue(kStationIdTag, &id);
  return builtin::NewInt(r == REP_OK ? static_cast<std::int64_t>(static_cast<std::uint32_t>(id)) : 0);
}

constexpr HostFunctionEntry kStationFunctions[] = {
    {"int ScheduleScript( string ScriptFilePath, string ScriptInitialization, dynamic time, string StringRecurrence = \"\")",
     &ScheduleScript},
    {"int GetRemoteStationID( )", &GetRemoteStationID},
};

}  // namespace

std::span<const HostFunctionEntry> StationFunctions() { return kStationFunctions; }

}  // namespace tovra
