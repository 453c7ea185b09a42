// The protocol manager's errors and notes, as the service's Logger records
// them: "QPM: " and the text; start-up lines at the level of start and
// stop, notes at the level of diagnostics. Nothing happens when there is no
// Logger.
#pragma once

#include <string>

namespace tovra::qpm {

void LogError(const std::string& text);
void LogStart(const std::string& text);
void LogNote(const std::string& text);

}  // namespace tovra::qpm
