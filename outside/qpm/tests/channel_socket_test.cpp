// The receive buffer a channel's socket gets, and what it drops when full.
#include "outside/qpm/channel_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace tovra::qpm;

namespace {

// The most a process without the privilege to force it gets.
std::size_t SystemLimit() {
  std::size_t limit = 0;
  std::ifstream("/proc/sys/net/core/rmem_max") >> limit;
  return limit;
}

// Whether this process may force a buffer past the limit (the system
// refuses it without CAP_NET_ADMIN in the first user namespace).
bool MayForce() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int size = 1 << 20;
  const bool may = setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0;
  close(fd);
  return may;
}

TEST(ChannelSocket, TheReceiveBufferIsTheLargestOfTheSettingTheFloorAndTheSystemsLimit) {
  const std::size_t limit = SystemLimit();
  const std::uint32_t settings[] = {65536, kDefaultBufferSize, ChannelSocket::kMinReceiveBuffer * 2,
                                    static_cast<std::uint32_t>(std::min<std::size_t>(limit + 4096, 1u << 29))};
  for (const std::uint32_t setting : settings) {
    const std::size_t wanted = std::max<std::size_t>({setting, ChannelSocket::kMinReceiveBuffer, limit});
    ReceiveChannel channel;
    inet_pton(AF_INET, "127.0.0.1", &channel.address);
    channel.port = 0;  // any free one
    channel.buffer_size = setting;
    std::string error;
    const std::unique_ptr<ChannelSocket> s = ChannelSocket::Open(channel, &error);
    ASSERT_TRUE(s) << error;
    const std::size_t had = MayForce() ? wanted : limit;
    EXPECT_GE(s->ReceiveBuffer(), had) << setting;
    EXPECT_LE(s->ReceiveBuffer(), wanted) << setting;
  }
}

// What fills a socket that nobody reads is dropped by the system, and the
// socket tells exactly how many, once.
TEST(ChannelSocket, DatagramsDroppedByAFullBufferAreCountedOnce) {
  ReceiveChannel channel;
  inet_pton(AF_INET, "127.0.0.1", &channel.address);
  channel.port = 0;
  std::string error;
  const std::unique_ptr<ChannelSocket> s = ChannelSocket::Open(channel, &error);
  ASSERT_TRUE(s) << error;
  EXPECT_FALSE(DroppedLine(*s));
  sockaddr_in to{};
  socklen_t length = sizeof to;
  ASSERT_EQ(getsockname(s->Fd(), reinterpret_cast<sockaddr*>(&to), &length), 0);

  // A datagram takes more than its bytes in the buffer: twice the buffer in
  // datagrams of 1 KiB cannot all fit.
  const int out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(out, 0);
  const std::vector<char> payload(1024, 'x');
  const std::size_t sent = 2 * s->ReceiveBuffer() / payload.size() + 1000;
  for (std::size_t i = 0; i < sent; ++i) {
    ASSERT_EQ(sendto(out, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(payload.size()));
  }
  close(out);
  std::size_t taken = 0;
  char in[2048];
  while (recv(s->Fd(), in, sizeof in, MSG_DONTWAIT) > 0) ++taken;
  ASSERT_LT(taken, sent);

  const std::optional<std::string> line = DroppedLine(*s);
  ASSERT_TRUE(line);
  EXPECT_EQ(s->Drops(), sent - taken);
  EXPECT_NE(line->find(": " + std::to_string(sent - taken) + " datagrams dropped by its full receive buffer of " +
                       std::to_string(s->ReceiveBuffer()) + " bytes"),
            std::string::npos)
      << *line;
  // Told once: the next look finds none new, and the count since it opened stays.
  EXPECT_FALSE(DroppedLine(*s));
  EXPECT_EQ(s->Drops(), sent - taken);
}

}  // namespace
