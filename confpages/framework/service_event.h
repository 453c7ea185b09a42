// Telling the service that a page has saved: the page sets a named event that
// the service created ("ZQ_EVENT_ResetScriptFolders" and the like). Whether
// the "Global\" name is used is the host's answer to QUERYGLOBALNAMES. An
// event that does not open (the service is not running) is skipped silently:
// the saved settings stay in the registry for the service's next start.
#pragma once

#include <functional>
#include <string>

namespace tovra {

// Opens the event of that name and sets it; false when there is no such
// event. Tests put in one that records the name.
using EventOpener = std::function<bool(const std::string& name)>;

// The opener of the running station: platform/named_event.h's SetNamedEvent.
EventOpener StationEventOpener();

// "Global\" + event when global, else event.
std::string ServiceEventName(const std::string& event, bool global);

// Sets the event through opener; the answer is for tests, callers ignore it.
bool SignalServiceEvent(const std::string& event, bool global, const EventOpener& opener);

}  // namespace tovra
