// The service's script functions: function objects of the extension
// protocol that the script host adds to its engine. Each checks its own
// arguments and, when their number or kind is not the declared one (or a
// component it needs cannot be had), does nothing and gives its fallback
// result: no value, 0, or an empty array, map or text.
#pragma once

#include <span>

#include "values/data_value.h"
#include "values/extension_function.h"

namespace tovra {

class ScriptHost;

// One function: its declaration text, exactly as the engine receives it, and
// its handler.
struct HostFunctionEntry {
  const char* declaration;
  DataValue* (*call)(ScriptHost& host, DataValue** args, int argc);
};

class HostFunction final : public ExtensionFunction {
 public:
  HostFunction(ScriptHost& host, const HostFunctionEntry& entry) : host_(host), entry_(entry) {}
  const char* Declaration() override { return entry_.declaration; }
  DataValue* Call(DataValue** args, int argc) override { return entry_.call(host_, args, argc); }

 private:
  ScriptHost& host_;
  HostFunctionEntry entry_;
};

// The functions in the order the engine gets them: EventLog, EventLogError,
// LogNormal, LogError, ScheduleScript, GetRemoteStationID, DeleteFileEntry,
// DeleteTransmissionEntry, DeleteTransmissionEntries, QueryTransmissions,
// GetTransmissionInfo, GetAnnouncementText (before the statistics block is
// set), then TovraSrvInternalDiagnostics and ProcessControlMessage.
std::span<const HostFunctionEntry> LogFunctions();
std::span<const HostFunctionEntry> StationFunctions();  // ScheduleScript, GetRemoteStationID
std::span<const HostFunctionEntry> ReceiveFunctions();  // the receive log and GetAnnouncementText
std::span<const HostFunctionEntry> LateFunctions();     // TovraSrvInternalDiagnostics, ProcessControlMessage

}  // namespace tovra
