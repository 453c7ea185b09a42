// The five components the service serves itself, each one process-wide
// object, and the factory through which the repository hands them out
// (registered under the owner "TovraSrv"). The script host reaches the
// dispatcher, and the dispatcher's script handlers go through the runner.
#pragma once

#include "component/support.h"
#include "service/control_message_dispatcher.h"
#include "service/logger.h"
#include "service/script_host.h"
#include "service/script_runner.h"
#include "service/statistics_manager.h"
#include "service/system_info.h"

namespace tovra {

inline constexpr const char* kServiceOwner = "TovraSrv";

struct ServiceComponents {
  ServiceComponents() { dispatcher.SetScriptRunner(&runner); }
  ServiceComponents(const ServiceComponents&) = delete;
  ServiceComponents& operator=(const ServiceComponents&) = delete;

  Logger logger;
  SystemInfo system_info;
  StatisticsManager statistics;
  ControlMessageDispatcher dispatcher;
  ScriptHost host{{&logger, &statistics, &dispatcher}};
  ScriptRunner runner{host};
};

// The components CreateServiceComponent answers from now on; null: none.
void ServeComponents(ServiceComponents* components);

// out null: REP_E_POINTER; outer with an iid other than ISupport:
// REP_E_NOAGGREGATION; one of the service's classes: that object's
// QueryInterface; any other class: REP_E_NOCLASS.
int CreateServiceComponent(ISupport* outer, const zqID& clsid, const zqID& iid, void** out);

}  // namespace tovra
