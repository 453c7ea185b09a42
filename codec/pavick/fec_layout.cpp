/*
 * Turns a code and packet size into a checked group layout, then uses that layout to count a
 * group's received packets and to build its Reed-Solomon matrix.
 */
#include "codec/pavick/fec_layout.h"

#include <isa-l/erasure_code.h>

namespace tovra::fec {

std::optional<Layout> LayoutOf(int code, std::uint32_t packet_bytes) {
  if (code <= 0 || packet_bytes == 0 || packet_bytes > kMaxPacketBytes) return std::nullopt;
  Layout l;
  l.data = static_cast<std::uint32_t>(code / 100);
  l.parity = static_cast<std::uint32_t>(code % 100);
  l.packet = packet_bytes;
  // Parity needs no upper check, since a remainder of 100 stops at 99.
  if (l.data < 1 || l.data > kMaxDataPackets || l.parity < 1 || l.GroupPackets() > kMaxGroupPackets) {
    return std::nullopt;
  }
  return l;
}

bool GroupRebuildable(const Layout& layout, const std::uint8_t* bitmap, std::uint64_t g) {
  std::uint32_t got = 0;
  // Stops at the k-th received packet, as further ones cannot change the answer.
  for (std::uint64_t i = g * layout.GroupPackets(); i < (g + 1) * layout.GroupPackets() && got < layout.data; ++i) {
    got += Received(bitmap, i) ? 1 : 0;
  }
  return got >= layout.data;
}

std::vector<std::uint8_t> CodingMatrix(const Layout& layout) {
  std::vector<std::uint8_t> m(std::size_t{layout.GroupPackets()} * layout.data);
  gf_gen_cauchy1_matrix(m.data(), static_cast<int>(layout.GroupPackets()), static_cast<int>(layout.data));
  return m;
}

}  // namespace tovra::fec
