// Sends arbitrary datagrams through a local datagram socket pair and takes
// them off in batches as the receive thread does: each input is a run of
// {uint16 length; that many bytes}, so that datagrams longer than the
// largest one of ours come too. Beyond crashes it checks that a batch reads
// exactly the datagrams, and the fields and bodies, that a single read of
// each would, in their order, and passes over the rest.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "outside/qpm/datagram_batch.h"

namespace {

using namespace tovra::qpm;

void Fail(const char* what) {
  std::fprintf(stderr, "datagram batch fuzz: %s\n", what);
  std::abort();
}

struct Pair {
  int fds[2] = {-1, -1};
  Pair() {
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) Fail("no socket pair");
  }
};

// What a single read of each sent datagram gives, in sending order.
std::deque<std::vector<std::uint8_t>> gExpected;

bool Same(const Datagram& a, const Datagram& b) {
  return a.kind == b.kind && a.type == b.type && a.key == b.key && a.message_length == b.message_length &&
         a.fragment_size == b.fragment_size && a.offset == b.offset && a.body.size() == b.body.size() &&
         std::memcmp(a.body.data(), b.body.data(), a.body.size()) == 0;
}

void Drain(DatagramBatch& batch, int fd) {
  while (batch.Receive(fd) > 0) {
    for (const Datagram& got : batch.Datagrams()) {
      std::optional<Datagram> want;
      while (!gExpected.empty() && !want) {
        if (gExpected.front().size() <= kMaxDatagram) want = ReadDatagram(gExpected.front());
        if (!want) gExpected.pop_front();  // passed over, as it should be
      }
      if (!want) Fail("a datagram read that a single read would not give");
      if (!Same(got, *want)) Fail("a datagram read otherwise than a single read reads it");
      gExpected.pop_front();
    }
  }
  for (const auto& left : gExpected) {
    if (left.size() <= kMaxDatagram && ReadDatagram(left)) Fail("a datagram left unread");
  }
  gExpected.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Pair pair;
  static DatagramBatch batch;
  while (size >= 2) {
    const std::size_t length = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    data += 2;
    size -= 2;
    while (send(pair.fds[0], data, length, 0) != static_cast<ssize_t>(length)) {
      if (errno != EAGAIN && errno != ENOBUFS) Fail("the socket pair refused a datagram");
      Drain(batch, pair.fds[1]);
    }
    gExpected.emplace_back(data, data + length);
    data += length;
    size -= length;
  }
  Drain(batch, pair.fds[1]);
  return 0;
}
