// The limit the station's reception is measured against: the least a
// receiver can do with the same datagrams. It takes every datagram on a UDP
// port of 127.0.0.1 in batches (recvmmsg) and writes each one's bytes to a
// file, nothing more, until none has come for the idle time after the first.
// Then it prints one line:
//   DATAGRAMS BYTES FIRST_NS LAST_NS CPU_S
// the datagrams taken, their bytes, the wall-clock time (CLOCK_REALTIME, ns)
// of the first datagram and of the end of the last write, and its CPU time.
// Its receive buffer is asked as any other receiver of the bench asks it
// (SO_RCVBUF, which the system cuts to net.core.rmem_max).
// usage: plain_receiver PORT FILE IDLE_MS RCVBUF
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBatch = 64;
constexpr std::size_t kDatagram = 65536;

long long RealNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: plain_receiver PORT FILE IDLE_MS RCVBUF\n");
    return 2;
  }
  const int idle_ms = std::atoi(argv[3]);
  const int buffer = std::atoi(argv[4]);
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s >= 0 && setsockopt(s, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0) {
    std::fprintf(stderr, "plain_receiver: SO_RCVBUF: %s\n", std::strerror(errno));
    return 1;
  }
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    std::fprintf(stderr, "plain_receiver: %s\n", std::strerror(errno));
    return 1;
  }
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    std::fprintf(stderr, "plain_receiver: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  std::vector<char> buffers(kBatch * kDatagram);
  iovec iov[kBatch];
  mmsghdr msgs[kBatch];
  for (int i = 0; i < kBatch; ++i) {
    iov[i] = {buffers.data() + i * kDatagram, kDatagram};
    msgs[i] = {};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  unsigned long long datagrams = 0, bytes = 0;
  long long first = 0, last = 0;
  pollfd p{s, POLLIN, 0};
  // Before the first datagram it waits for as long as it takes.
  while (poll(&p, 1, first ? idle_ms : -1) > 0) {
    const int n = recvmmsg(s, msgs, kBatch, MSG_DONTWAIT, nullptr);
    if (n <= 0) continue;
    if (!first) first = RealNs();
    for (int i = 0; i < n; ++i) {
      if (write(out, iov[i].iov_base, msgs[i].msg_len) != static_cast<ssize_t>(msgs[i].msg_len)) {
        std::fprintf(stderr, "plain_receiver: write: %s\n", std::strerror(errno));
        return 1;
      }
      bytes += msgs[i].msg_len;
    }
    datagrams += static_cast<unsigned>(n);
    last = RealNs();
  }
  close(out);
  std::printf("%llu %llu %lld %lld %.6f\n", datagrams, bytes, first, last, CpuSeconds());
  return 0;
}
