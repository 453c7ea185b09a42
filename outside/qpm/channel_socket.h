// One open receive channel: a UDP socket bound to the channel's group (or
// loopback address) and port, so that it takes only datagrams sent there,
// and a member of the group on the channel's interfaces, with the channel's
// receive buffer (beyond the system's limit only where the process may
// raise it). Closing it leaves the group.
#pragma once

#include "outside/qpm/channels.h"

#include <memory>
#include <string>

namespace tovra::qpm {

class ChannelSocket {
 public:
  // Null with the reason in *error when the socket cannot be bound or no
  // interface could join the group.
  static std::unique_ptr<ChannelSocket> Open(const ReceiveChannel& channel, std::string* error);
  ~ChannelSocket();
  ChannelSocket(const ChannelSocket&) = delete;
  ChannelSocket& operator=(const ChannelSocket&) = delete;

  int Fd() const { return fd_; }
  const ReceiveChannel& Channel() const { return channel_; }

 private:
  ChannelSocket(int fd, ReceiveChannel channel) : fd_(fd), channel_(std::move(channel)) {}

  int fd_;
  ReceiveChannel channel_;
};

}  // namespace tovra::qpm
