/*
 * Turns an event id and a record's text into the line to show. FormatEventMessage looks the id up
 * in a fixed table through EventMessage and copies the message, putting the text in place of "%1".
 */
#include "service/event_messages.h"

#include <cstdio>

#include "component/logger.h"

namespace tovra {
namespace {

struct EventMessageEntry {
  std::uint32_t id;
  const char* message;
};

// Every id the service, the receivers and the upgrade step log with.
constexpr EventMessageEntry kMessages[] = {
    {EVMSG_INFORMATION, "%1"},
    {EVMSG_ERROR, "%1"},
    {EVMSG_SERVICE_STARTED, "The Tovra service has started."},
    {EVMSG_SCHEDULER_NO_MEMORY, "The script scheduler could not create its database object."},
    {EVMSG_SCRIPT_ENGINE_ERROR, "Script engine: %1"},
    {EVMSG_SCRIPT_EVENTLOG, "%1"},
    {EVMSG_SCRIPT_EVENTLOGERROR, "%1"},
    {EVMSG_SCRIPT_LOGNORMAL, "%1"},
    {EVMSG_SCRIPT_LOGERROR, "%1"},
    {EVMSG_SERVICE_STOPPED, "The Tovra service has stopped."},
    {EVMSG_UPGRADE_ERROR, "Upgrade: %1"},
    {EVMSG_UPGRADE_INFORMATION, "Upgrade: %1"},
};

}  // namespace

const char* EventMessage(std::uint32_t event_id) {
  for (const EventMessageEntry& entry : kMessages)
    if (entry.id == event_id) return entry.message;
  return nullptr;
}

std::string FormatEventMessage(std::uint32_t event_id, const char* text) {
  const char* message = EventMessage(event_id);
  if (!message) {
    char number[32];
    // Id 0x2A, if not in the table, with the text "x" gives "Event 0x0000002A: x".
    std::snprintf(number, sizeof number, "Event 0x%08X", static_cast<unsigned>(event_id));
    return text ? std::string(number) + ": " + text : std::string(number);
  }
  // The text goes in as it stands: a "%1" inside it is not replaced again.
  std::string out;
  for (const char* p = message; *p; ++p) {
    // Looking one character ahead stays inside the string, since a "%" at the end is followed by
    // the closing zero. Only these two characters are replaced: "%12" would give the text and then
    // "2".
    if (p[0] == '%' && p[1] == '1') {
      if (text) out += text;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace tovra
