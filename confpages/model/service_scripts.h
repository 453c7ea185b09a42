// Uninstall scripts run in the station's service, through its script
// classes: a TovraScript object with ScriptFile and InitializationString set
// and Run invoked. To the page every failure on the way (no service, a
// refused caller, a broken connection) means the service cannot be reached;
// a service that takes the connection but does not answer within the
// time-out is told apart, so that the panel never waits for it for ever.
//
// The time-out is the REG_DWORD "ServiceScriptTimeout" of HKEY_LOCAL_MACHINE
// "Software\Vequor\Tovra\Conf", in milliseconds, read at each run; missing,
// of another type or 0: kDefaultServiceScriptTimeout. Run only queues the
// script, so the service answers at once when it answers at all.
#pragma once

#include <chrono>
#include <memory>

#include "confpages/model/add_ons.h"

namespace tovra {

inline constexpr char kServiceScriptTimeoutValue[] = "ServiceScriptTimeout";
inline constexpr std::chrono::milliseconds kDefaultServiceScriptTimeout{10000};

std::chrono::milliseconds ServiceScriptTimeout();

std::unique_ptr<UninstallScriptRunner> StationUninstallScripts();

}  // namespace tovra
