// IControlMessageHandler: the handler of control messages (texts with a
// numeric type). Served by the service's ControlMessageDispatcher, which
// routes each message to the handler configured for its type, and by every
// handler component.
#pragma once

#include "component/support.h"

namespace tovra {

class IControlMessageHandler : public ISupport {
 public:
  static constexpr zqID IID = {0xC096D460, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slot 3: 0 when a handler took the message, -1 otherwise. message_length
  // counts the terminating NUL; a handler may write a NUL-terminated text of
  // at most reply_size characters into reply.
  virtual int ProcessMessage(int type, int flags, const char* message, int message_length, char* reply,
                             int reply_size) = 0;

 protected:
  ~IControlMessageHandler() = default;
};

// The service's ControlMessageDispatcher component.
inline constexpr zqID CLSID_ControlMessageDispatcher = {
    0x8B1B4460, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

}  // namespace tovra
