// EventLog, EventLogError, LogNormal and LogError: a record of the script's
// text in the station's log.
#include <string>

#include "component/logger.h"
#include "script/builtins/builtin_args.h"
#include "service/host_function.h"
#include "service/script_host.h"

namespace tovra {
namespace {

struct LogKind {
  int type;
  int category;
  std::uint32_t event_id;
  int level;
};

// Each LogKind gives a function of its own: the record's constants are template arguments, so
// every instance keeps the plain signature that a HostFunctionEntry points to.
template <const LogKind& kind>
DataValue* LogText(ScriptHost& host, DataValue** args, int argc) {
  std::string text;
  // A wrong argument count, or an argument TextArg does not accept, logs nothing, and the script
  // gets the same null result.
  if (argc == 1 && builtin::TextArg(args, argc, 0, text))
    host.Logger().Log(kind.type, kind.category, kind.event_id, kind.level, text.c_str());
  return nullptr;
}

constexpr LogKind kEventLog = {EVENTLOG_INFORMATION_TYPE, 0, EVMSG_SCRIPT_EVENTLOG, 0};
constexpr LogKind kEventLogError = {EVENTLOG_ERROR_TYPE, 0, EVMSG_SCRIPT_EVENTLOGERROR, 0};
// Logger drops a record whose level is above LoggingLevel: level 20 passes the default of 30 but
// not a setting of 19, while level 0 passes any setting.
constexpr LogKind kLogNormal = {EVENTLOG_INFORMATION_TYPE, 2, EVMSG_SCRIPT_LOGNORMAL, 20};
constexpr LogKind kLogError = {EVENTLOG_ERROR_TYPE, 2, EVMSG_SCRIPT_LOGERROR, 20};

constexpr HostFunctionEntry kLogFunctions[] = {
    {"void EventLog( string Msg )", &LogText<kEventLog>},
    {"void EventLogError( string Msg )", &LogText<kEventLogError>},
    {"void LogNormal( string Msg )", &LogText<kLogNormal>},
    {"void LogError( string Msg )", &LogText<kLogError>},
};

}  // namespace

std::span<const HostFunctionEntry> LogFunctions() { return kLogFunctions; }

}  // namespace tovra
