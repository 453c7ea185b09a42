#include "tools/tovra-send/packet_order.h"

#include <algorithm>

namespace tovra::send {

std::uint32_t DefaultInterleave(std::uint64_t group_bytes) {
  if (group_bytes == 0) return 1;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kDefaultWindowBytes / group_bytes, 1, kMaxInterleave));
}

PacketOrder::PacketOrder(std::uint64_t packets, std::uint32_t group, std::uint32_t depth)
    : packets_(packets), group_(std::max<std::uint32_t>(group, 1)) {
  const std::uint64_t groups = (packets_ + group_ - 1) / group_;
  const std::uint64_t most = std::max<std::uint32_t>(depth, 1);
  windows_ = (groups + most - 1) / most;
  if (windows_ == 0) return;
  base_ = groups / windows_;
  extra_ = groups % windows_;
}

std::uint64_t PacketOrder::WindowSize(std::uint64_t w) const {
  const std::uint64_t first = WindowFirst(w);
  if (w >= windows_ || first >= packets_) return 0;
  return std::min((base_ + (w < extra_ ? 1 : 0)) * group_, packets_ - first);
}

std::uint64_t PacketOrder::At(std::uint64_t position) const {
  const std::uint64_t wide = (base_ + 1) * group_;  // the packets of each of the first extra_ windows
  const std::uint64_t w = position < extra_ * wide ? position / wide
                                                   : extra_ + (position - extra_ * wide) / (base_ * group_);
  return WindowFirst(w) + InWindow(w, position - WindowFirst(w));
}

std::uint64_t PacketOrder::InWindow(std::uint64_t w, std::uint64_t q) const {
  const std::uint64_t size = WindowSize(w);
  const std::uint64_t groups = (size + group_ - 1) / group_;
  // The last group may be short: its `tail` packets go in every round, the
  // rounds after them without it.
  const std::uint64_t tail = size - (groups - 1) * group_;
  if (q < tail * groups) return (q % groups) * group_ + q / groups;
  const std::uint64_t rest = q - tail * groups;
  return (rest % (groups - 1)) * group_ + tail + rest / (groups - 1);
}

}  // namespace tovra::send
