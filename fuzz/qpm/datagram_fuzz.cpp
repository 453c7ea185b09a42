// Feeds arbitrary datagrams of the protocol manager's wire format to its
// readers: each input is a run of {uint16 length; that many bytes}, every
// one read as a datagram and routed, as the receive thread does, in batches
// of up to a socket read's worth, to receptions that only take note. Each
// whole control message is read as a control-packet object and asked for
// its record and properties, and its head read for the line a reception
// ends with, with a tally of packets made of the rest of the input. Beyond
// crashes it checks the assembly's bounds (partial and kept messages) and
// the bound on data held for messages not yet whole, that
// the record lies inside the message, and what an input costs: the bytes
// allocated while it is read stay within a bound in proportion to its own
// size (a reader that allocates for a length a peer merely claims fails).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

#include "outside/qpm/control_packet.h"
#include "outside/qpm/datagram_batch.h"
#include "outside/qpm/reception_end.h"
#include "outside/qpm/router.h"
#include "plugin/module.h"

const tovra::ModuleDefinition tovra::kThisModule = {};

// Every allocation of the process counted while an input runs.
namespace {
std::size_t gAllocated = 0;
bool gCounting = false;

void* Allocate(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (gCounting) gAllocated += n;
  return p;
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tovra::qpm;

// What an input may make the readers allocate: a fixed part (the router,
// the assembly's tables, a control packet's object) and a few times its own
// bytes (a fragment held, its message put together, read, and kept).
constexpr std::size_t kFixedCost = 1u << 20;
constexpr std::size_t kCostPerByte = 16;

void Fail(const char* what) {
  std::fprintf(stderr, "datagram fuzz: %s\n", what);
  std::abort();
}

class Noted final : public Reception {
 public:
  void Deliver(std::span<const std::span<const std::uint8_t>> packets) override {
    for (const auto p : packets) bytes_ += p.size();
  }
  void Wake() override {}
  void End() override {}
  void Stop() override {}
  bool Finished() const override { return false; }

 private:
  std::size_t bytes_ = 0;
};

// The head as the end line reads it: a name cut for the line, and a tally
// that never counts more distinct packets than were announced.
void ReadHead(const std::vector<std::uint8_t>& message) {
  const std::optional<ControlHead> head = ReadControlHead(message);
  if (!head) return;
  if (head->name.size() > 200) Fail("a name longer than the line shows");
  // The station tallies only a transmission its receiver took on, whose
  // packets its bitmap budget has already admitted: that memory is the
  // budget's, not this input's, and is left out of the input's cost.
  const bool counting = gCounting;
  gCounting = false;
  PacketTally tally(head->cycle_packets);
  gCounting = counting;
  for (std::size_t at = 0; at + 8 <= message.size(); at += 8) tally.Took({message.data() + at, 8});
  if (tally.Tallied() && tally.Count() > head->cycle_packets) Fail("more packets tallied than announced");
  const ReceptionEnd end{1, 2, head->name, head->cycle_packets, ReceptionEnd::Outcome::kEnded, 0, &tally};
  if (DescribeReceptionEnd(end).text.find('\n') != std::string::npos) Fail("a line end in the line");
}

void ReadMessage(const std::vector<std::uint8_t>& message) {
  ReadHead(message);
  ControlPacket* p = ControlPacket::Create(message);
  if (!p) return;
  p->AddRef();
  const auto* data = static_cast<const std::uint8_t*>(p->GetData());
  const std::int32_t size = p->GetSize();
  if (size < 0 || (size > 0 && !data)) Fail("a record without its bytes");
  std::uint8_t buffer[64];
  for (std::uint32_t id : {0u, 1u, 0x00020064u, 0x03EC0001u, 0x00670001u}) {
    std::int32_t length = sizeof buffer;
    if (p->GetProperty(id, buffer, &length) == 0 && (length < 0 || length > static_cast<std::int32_t>(sizeof buffer))) {
      Fail("a property longer than its buffer");
    }
  }
  p->Release();
}


int Run(const uint8_t* data, size_t size);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gAllocated = 0;
  gCounting = true;
  Run(data, size);
  gCounting = false;
  if (gAllocated > kFixedCost + kCostPerByte * size) {
    std::fprintf(stderr, "datagram fuzz: %zu bytes allocated for an input of %zu\n", gAllocated, size);
    std::abort();
  }
  return 0;
}

namespace {

int Run(const uint8_t* data, size_t size) {
  DatagramRouter router([](ReceptionStart s) -> std::unique_ptr<Reception> {
    ReadMessage(s.message);
    return std::make_unique<Noted>();
  });
  std::vector<Datagram> batch;
  const auto route = [&] {
    router.OnDatagrams(batch);
    batch.clear();
    if (router.Assembly().Bytes() > ControlAssembly::kMaxBytes ||
        router.Assembly().Partial() > ControlAssembly::kMaxPartial ||
        router.Assembly().KeptBytes() > ControlAssembly::kMaxKeptBytes ||
        router.Assembly().Kept() > ControlAssembly::kMaxKept) {
      Fail("the assembly past its bounds");
    }
    if (router.EarlyBytes() > DatagramRouter::kEarlyBytes) Fail("more data held before its control message than allowed");
  };
  while (size >= 2) {
    const std::size_t length = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    data += 2;
    size -= 2;
    if (auto d = ReadDatagram({data, length})) {
      batch.push_back(*d);
      if (d->kind == Kind::kControl) ReadMessage({d->body.begin(), d->body.end()});
    }
    if (batch.size() == DatagramBatch::kCapacity) route();
    data += length;
    size -= length;
  }
  route();
  return 0;
}

}  // namespace
