// Takes arbitrary datagrams in batches as the receive thread does, in
// memory: each input is a run of {uint16 length; that many bytes}, so that
// datagrams longer than the largest one of ours come too, laid into the
// batch's buffers as the socket lays them (cut at a buffer's size). Beyond
// crashes it checks that a batch reads exactly the datagrams, and the fields
// and bodies, that a single read of each would, in their order, and passes
// over the rest, one entry each. (The socket's part, recvmmsg, is the unit
// tests'.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "outside/qpm/datagram_batch.h"

namespace {

using namespace tovra::qpm;

void Fail(const char* what) {
  std::fprintf(stderr, "datagram batch fuzz: %s\n", what);
  std::abort();
}

bool Same(const Datagram& a, const Datagram& b) {
  return a.kind == b.kind && a.type == b.type && a.key == b.key && a.message_length == b.message_length &&
         a.fragment_size == b.fragment_size && a.offset == b.offset && a.digested == b.digested &&
         a.digest == b.digest && a.body.size() == b.body.size() &&
         std::memcmp(a.body.data(), b.body.data(), a.body.size()) == 0;
}

void Check(DatagramBatch& batch, std::span<const std::span<const std::uint8_t>> sent) {
  while (!sent.empty()) {
    const std::size_t taken = batch.Take(sent);
    if (taken == 0 || taken > DatagramBatch::kCapacity || taken > sent.size()) Fail("a batch of the wrong size");
    std::size_t got = 0, passed = 0;
    for (std::size_t i = 0; i < taken; ++i) {
      const std::optional<Datagram> want = sent[i].size() <= kMaxDatagram ? ReadDatagram(sent[i]) : std::nullopt;
      if (!want) {
        ++passed;
        continue;
      }
      if (got >= batch.Datagrams().size()) Fail("a datagram left unread");
      if (!Same(batch.Datagrams()[got], *want)) Fail("a datagram read otherwise than a single read reads it");
      ++got;
    }
    if (got != batch.Datagrams().size()) Fail("a datagram read that a single read would not give");
    if (passed != batch.PassedOver().size()) Fail("the passed-over datagrams miscounted");
    sent = sent.subspan(taken);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DatagramBatch batch;
  std::vector<std::span<const std::uint8_t>> sent;
  while (size >= 2) {
    const std::size_t length = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    sent.emplace_back(data + 2, length);
    data += 2 + length;
    size -= 2 + length;
  }
  Check(batch, sent);
  return 0;
}
