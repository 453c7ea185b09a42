// The sender of the limit: datagrams of one size to a UDP port of
// 127.0.0.1 in batches (sendmmsg), as fast as the system takes them, with no
// pacing and no other work, so that it outruns any receiver; or paced at
// RATE bytes a second, to feed a receiver as the station is fed. Each
// datagram's first 8 bytes are its number. As tovra-send does, it has the
// kernel cut messages of many datagrams into them (UDP_SEGMENT) where it
// can, so that both receivers get their datagrams alike. It prints one line:
//   DATAGRAMS SECONDS
// the datagrams the system took and the time it took them in.
// usage: plain_sender PORT DATAGRAMS SIZE [RATE]
#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: plain_sender PORT DATAGRAMS SIZE [RATE]\n");
    return 2;
  }
  constexpr unsigned kBatch = 64;
  const unsigned long long count = std::strtoull(argv[2], nullptr, 10);
  const std::size_t size = std::strtoull(argv[3], nullptr, 10);
  const double rate = argc == 5 ? std::strtod(argv[4], nullptr) : 0;
  if (size < 8 || size > 65507) {
    std::fprintf(stderr, "plain_sender: SIZE is 8 to 65507\n");
    return 2;
  }
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Not connected: a port with no receiver yet is no error to it.
  if (s < 0) {
    std::fprintf(stderr, "plain_sender: %s\n", std::strerror(errno));
    return 1;
  }
  std::vector<char> buffers(kBatch * size, 'x');
  iovec iov[kBatch];
  mmsghdr msgs[kBatch];
  for (unsigned i = 0; i < kBatch; ++i) {
    msgs[i] = {};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
    msgs[i].msg_hdr.msg_name = &to;
    msgs[i].msg_hdr.msg_namelen = sizeof to;
  }
  // Datagrams a message: as many as one UDP datagram's room holds, where the
  // kernel cuts them.
  unsigned per = static_cast<unsigned>(std::clamp<std::size_t>(65000 / size, 1, kBatch));
  const int segment = static_cast<int>(size);
  if (per > 1 && setsockopt(s, SOL_UDP, UDP_SEGMENT, &segment, sizeof segment) != 0) per = 1;
  const auto t0 = std::chrono::steady_clock::now();
  unsigned long long sent = 0;
  while (sent < count) {
    if (rate > 0) {
      std::this_thread::sleep_until(t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(static_cast<double>(sent * size) / rate)));
    }
    const unsigned n = static_cast<unsigned>(std::min<unsigned long long>(kBatch, count - sent));
    for (unsigned i = 0; i < n; ++i) {
      const std::uint64_t number = sent + i;
      std::memcpy(buffers.data() + i * size, &number, sizeof number);
    }
    const unsigned messages = (n + per - 1) / per;
    for (unsigned j = 0; j < messages; ++j) {
      iov[j] = {buffers.data() + j * per * size, std::min(per, n - j * per) * size};
    }
    const int done = sendmmsg(s, msgs, messages, 0);
    if (done < 0) {
      // A full receiver refuses nothing on loopback; anything else ends it.
      if (errno == EINTR || errno == ENOBUFS || errno == EAGAIN) continue;
      if (per > 1 && (errno == EIO || errno == EINVAL)) {  // no cutting on this path: one a message
        const int none = 0;
        setsockopt(s, SOL_UDP, UDP_SEGMENT, &none, sizeof none);
        per = 1;
        continue;
      }
      std::fprintf(stderr, "plain_sender: sendmmsg: %s\n", std::strerror(errno));
      return 1;
    }
    sent += std::min<unsigned long long>(n, static_cast<unsigned long long>(done) * per);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%llu %.6f\n", sent, seconds);
  return 0;
}
