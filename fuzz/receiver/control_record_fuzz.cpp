// Feeds arbitrary bytes as the transmission part of a control record.
// Beyond crashes it checks that everything read lies inside the part, and
// that packet numbers near the stated counts land inside a file or nowhere,
// and that sizes taken as agreeing put every packet inside its file's bytes
// (an empty file's one packet aside) and every file inside one cycle.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "receiver/core/control_record.h"
#include "receiver/core/packet_location.h"

namespace {

const uint8_t* gBegin;
const uint8_t* gEnd;

void Inside(const void* p, size_t n, const char* what) {
  const auto* b = static_cast<const uint8_t*>(p);
  if (n != 0 && (b < gBegin || b + n > gEnd)) {
    std::fprintf(stderr, "control record fuzz: %s outside the part\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tovra::ControlTransmission t;
  if (!tovra::ReadTransmissionPart(data, size, t)) return 0;
  gBegin = data;
  gEnd = data + t.length;
  Inside(t.name.data(), t.name.size() + 1, "the name");
  Inside(t.codes.data(), t.codes.size(), "the codes");
  Inside(t.steps.data(), t.steps.size(), "the steps");
  for (const auto& f : t.files) {
    Inside(f.virtual_path.data(), f.virtual_path.size() + 1, "a path");
    Inside(f.codes.data(), f.codes.size(), "a file's codes");
    Inside(f.steps.data(), f.steps.size(), "a file's steps");
  }
  // Sizes that agree put every packet of a file inside its sent bytes.
  std::string why;
  if (tovra::SizesAgree(t, &why)) {
    uint64_t sum = 0;
    for (const auto& f : t.files) {
      const uint64_t per = t.bytes_per_packet;
      // An empty file may be one packet of no bytes.
      if (f.packets > 1 && (per == 0 || (f.packets - 1) >= (f.transmission_size + per - 1) / per)) {
        std::fprintf(stderr, "control record fuzz: agreeing sizes with a packet past the sent bytes\n");
        std::abort();
      }
      sum += f.packets;
    }
    if (sum > t.cycle_packets) {
      std::fprintf(stderr, "control record fuzz: agreeing sizes whose files pass the cycle\n");
      std::abort();
    }
  }
  const uint64_t numbers[] = {0, 1, t.packets - 1, t.packets, t.cycle_packets, t.cycle_packets + 1,
                              t.packets / 2, ~0ull};
  const tovra::PacketLocator locator(t);  // the table the file receiver looks packets up in
  for (uint64_t n : numbers) {
    const tovra::PacketLocation at = locator.Locate(n);
    if (at.kind != tovra::PacketLocation::kFile) continue;
    if (at.file >= t.files.size() || n < at.first || n >= at.end || n - at.first >= t.files[at.file].packets) {
      std::fprintf(stderr, "control record fuzz: packet %llu lands outside its file\n",
                   static_cast<unsigned long long>(n));
      std::abort();
    }
  }
  return 0;
}
