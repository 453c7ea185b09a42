/*
 * Walks the page's channels in array order and answers a warning for the first other one that
 * already has the wanted number.
 */
#include "channels/model/channel_checks.h"

namespace tovra {

std::string NumberTakenWarning(IChannelConfig* const* channels, int count, const IChannelConfig* self, int number) {
  for (int i = 0; i < count; ++i) {
    IChannelConfig* other = channels[i];
    if (!other || other == self) continue;
    if (other->GetChannelNumber() == number) return "Channel " + std::to_string(number) + " is already defined.";
  }
  return "";
}

}  // namespace tovra
