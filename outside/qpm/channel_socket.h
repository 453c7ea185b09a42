// One open receive channel: a UDP socket bound to the channel's group (or
// loopback address) and port, so that it takes only datagrams sent there,
// and a member of the group on the channel's interfaces, sharing the group's
// port with other listeners but a loopback port with none, and a receive
// buffer as large as the system allows: the largest of the channel's
// setting, kMinReceiveBuffer and the system's limit (net.core.rmem_max),
// beyond that limit only where the process may force it
// (SO_RCVBUFFORCE), and kMaxReceiveBuffer at most. Closing it leaves the
// group.
//
// The floor is there because the buffer is all that holds the datagrams
// while the receive thread is not scheduled: at 1 KB a datagram and 100 MB
// a second, the 256 KB of a channel's default setting last a couple of
// milliseconds, 64 MB some hundreds (a datagram takes about twice its size
// in the buffer). It costs memory only while datagrams wait.
#pragma once

#include "outside/qpm/channels.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tovra::qpm {

class ChannelSocket {
 public:
  // Null with the reason in *error when the socket cannot be bound (a
  // loopback port that another program holds among them) or no interface
  // could join the group.
  static std::unique_ptr<ChannelSocket> Open(const ReceiveChannel& channel, std::string* error);
  ~ChannelSocket();
  ChannelSocket(const ChannelSocket&) = delete;
  ChannelSocket& operator=(const ChannelSocket&) = delete;

  static constexpr std::uint32_t kMinReceiveBuffer = 64u << 20;
  // What the system takes at most (it doubles the figure in an int).
  static constexpr std::uint32_t kMaxReceiveBuffer = 1u << 30;

  // The most a process without the privilege to force it gets: 0 when the
  // system does not say.
  static std::size_t SystemLimit();
  // The buffer asked for a channel whose setting is `setting` bytes.
  static std::size_t WantedBuffer(std::uint32_t setting);

  int Fd() const { return fd_; }
  // The receive buffer the system granted, in bytes of datagram data.
  std::size_t ReceiveBuffer() const { return receive_buffer_; }
  const ReceiveChannel& Channel() const { return channel_; }
  // The datagrams the system dropped for this socket since the last call:
  // its receive buffer was full, the receive thread had not taken them in
  // time. Nothing else tells an operator that the station, not the
  // network, lost them.
  std::uint64_t NewDrops();
  // Those dropped since the socket was opened, as far as NewDrops looked.
  std::uint64_t Drops() const { return drops_; }

 private:
  ChannelSocket(int fd, ReceiveChannel channel) : fd_(fd), channel_(std::move(channel)) {}

  int fd_;
  ReceiveChannel channel_;
  std::size_t receive_buffer_ = 0;
  std::uint32_t drops_seen_ = 0;  // the system's counter at the last look
  std::uint64_t drops_ = 0;
};

// The line that tells of the datagrams a channel's socket dropped since the
// last look (NewDrops), with the count since it opened; none when it
// dropped none.
std::optional<std::string> DroppedLine(ChannelSocket& s);

}  // namespace tovra::qpm
