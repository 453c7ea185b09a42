// ILogger: the station's log, served by the service's Logger component to
// the service itself and to the plug-ins. A record carries an event type, a
// category, an event id and a level; records whose level (taken unsigned)
// exceeds the configured "LoggingLevel" are dropped.
//
// Levels in use: 0 the script functions EventLog and EventLogError, 1 a fatal
// start-up failure, 10 errors, start and stop, 20 script engine errors,
// LogNormal, LogError and upgrade information, 50 script-folder reset, 100
// progress and diagnostics. Categories: 0 the service's own records, 2 the
// script functions LogNormal and LogError.
#pragma once

#include <cstdint>

#include "component/support.h"

namespace tovra {

// Event types.
inline constexpr int EVENTLOG_ERROR_TYPE = 1;
inline constexpr int EVENTLOG_WARNING_TYPE = 2;
inline constexpr int EVENTLOG_INFORMATION_TYPE = 4;

// Levels; smaller is more important.
inline constexpr int kLogLevelFatal = 1;                   // a fatal start-up failure
inline constexpr int kLogLevelError = 10;                  // errors
inline constexpr int kLogLevelStartStop = kLogLevelError;  // the service's start and stop share it

// Event ids; "%1" marks the ones whose message carries the record's text.
inline constexpr std::uint32_t EVMSG_INFORMATION = 0x60000001;           // %1
inline constexpr std::uint32_t EVMSG_ERROR = 0xE0000002;                 // %1
inline constexpr std::uint32_t EVMSG_SERVICE_STARTED = 0x60000003;
inline constexpr std::uint32_t EVMSG_SCHEDULER_NO_MEMORY = 0xE0000004;
inline constexpr std::uint32_t EVMSG_SCRIPT_ENGINE_ERROR = 0xE0000005;   // %1
inline constexpr std::uint32_t EVMSG_SCRIPT_EVENTLOG = 0x60000006;       // %1
inline constexpr std::uint32_t EVMSG_SCRIPT_EVENTLOGERROR = 0xE0000007;  // %1
inline constexpr std::uint32_t EVMSG_SCRIPT_LOGNORMAL = 0x60000008;      // %1
inline constexpr std::uint32_t EVMSG_SCRIPT_LOGERROR = 0xE0000009;       // %1
inline constexpr std::uint32_t EVMSG_SERVICE_STOPPED = 0x6000000A;
inline constexpr std::uint32_t EVMSG_UPGRADE_ERROR = 0xE0004003;         // %1
inline constexpr std::uint32_t EVMSG_UPGRADE_INFORMATION = 0x60004005;   // %1

class ILogger : public ISupport {
 public:
  static constexpr zqID IID = {0xAAF514E0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slot 3. text may be null (the record has no text). Answers 1, also when
  // the record is dropped or cannot be written.
  virtual int Log(int type, int category, std::uint32_t event_id, int level, const char* text) = 0;

 protected:
  ~ILogger() = default;
};

// The service's Logger component.
inline constexpr zqID CLSID_Logger = {0x75E91190, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

}  // namespace tovra
