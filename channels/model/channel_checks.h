// The checks every channel dialog makes at OK, as plain functions: each
// answers the warning to show, or "" when the check passes.
#pragma once

#include <string>

#include "channels/channel_config.h"

namespace tovra {

// "Channel %d is already defined." when a channel of the page's array other
// than self (and not an empty entry) has number.
std::string NumberTakenWarning(IChannelConfig* const* channels, int count, const IChannelConfig* self, int number);

}  // namespace tovra
