// The protocol manager's errors, as the service's Logger records them:
// "QPM: " and the text. Nothing happens when there is no Logger.
#pragma once

#include <string>

namespace tovra::qpm {

void LogError(const std::string& text);

}  // namespace tovra::qpm
