// The messages of the station's event ids, compiled in: the text a record
// shows in the system log and in the log file. A message with "%1" carries
// the record's text there.
#pragma once

#include <cstdint>
#include <string>

namespace tovra {

// The message of the id, null for an id the table does not hold.
const char* EventMessage(std::uint32_t event_id);

// The record's message with its text put in for "%1" (none when text is
// null). An id the table does not hold still gives its number and the text,
// so no record comes out empty.
std::string FormatEventMessage(std::uint32_t event_id, const char* text);

}  // namespace tovra
