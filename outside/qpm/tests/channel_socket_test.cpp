// The receive buffer a channel's socket gets.
#include "outside/qpm/channel_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace
