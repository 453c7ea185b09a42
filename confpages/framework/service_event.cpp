/*
 * Builds the name of a service event and sets that event through a replaceable opener. With global
 * set, "X" becomes "Global\X".
 */
#include "confpages/framework/service_event.h"

#include "platform/named_event.h"

namespace tovra {

EventOpener StationEventOpener() {
  return [](const std::string& name) { return SetNamedEvent(name); };
}

std::string ServiceEventName(const std::string& event, bool global) {
  return global ? "Global\\" + event : event;
}

bool SignalServiceEvent(const std::string& event, bool global, const EventOpener& opener) {
  // An empty opener answers false instead of throwing when called.
  return opener && opener(ServiceEventName(event, global));
}

}  // namespace tovra
