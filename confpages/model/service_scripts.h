// Uninstall scripts run in the station's service, through its script
// classes: a TovraScript object with ScriptFile and InitializationString set
// and Run invoked. To the page every failure on the way (no service, a
// refused caller, a broken connection) means the service cannot be reached.
#pragma once

#include <memory>

#include "confpages/model/add_ons.h"

namespace tovra {

std::unique_ptr<UninstallScriptRunner> StationUninstallScripts();

}  // namespace tovra
