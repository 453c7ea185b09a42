/*
 * Computes which packet goes out at each place of a sending, by arithmetic and without a stored
 * list. PacketOrder shares one run's groups out over windows and interleaves them there.
 * CycleOrder joins small files into runs, builds a PacketOrder for a run when it needs one, and
 * adds the run's first packet to the result. With data first it goes over all runs twice, once for
 * each pass.
 */
#include "tools/tovra-send/packet_order.h"

#include <algorithm>

namespace tovra::send {

std::uint32_t DefaultInterleave(std::uint64_t group_bytes) {
  if (group_bytes == 0) return 1;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kDefaultWindowBytes / group_bytes, 1, kMaxInterleave));
}

PacketOrder::PacketOrder(std::uint64_t packets, std::uint32_t group, std::uint32_t depth)
    : packets_(packets), group_(std::max<std::uint32_t>(group, 1)) {
  // Both divisions round up: 100 packets in groups of 10 with depth 4 are 10 groups in 3 windows,
  // so base_ is 3, extra_ is 1 and the windows hold 4, 3 and 3 groups.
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
  // The minimum matters only for the last window, whose last group may be short.
  return std::min((base_ + (w < extra_ ? 1 : 0)) * group_, packets_ - first);
}

std::uint64_t PacketOrder::At(std::uint64_t position) const {
  const std::uint64_t wide = (base_ + 1) * group_;  // the packets of each of the first extra_ windows
  // The wider windows come first, so a place is divided by their size up to where they end and by
  // the smaller size after that.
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
  // With 8 packets in groups of 3, tail is 2: places 0 to 5 send 0, 3, 6, 1, 4, 7 and the last two
  // send 2 and 5. When the last group is whole, this branch takes every place, so groups - 1 is
  // never a divisor of 0.
  if (q < tail * groups) return (q % groups) * group_ + q / groups;
  const std::uint64_t rest = q - tail * groups;
  return (rest % (groups - 1)) * group_ + tail + rest / (groups - 1);
}

CycleOrder::CycleOrder(const std::vector<std::uint64_t>& file_packets, std::uint32_t group, std::uint32_t depth,
                       std::uint32_t data)
    : group_(std::max<std::uint32_t>(group, 1)), depth_(std::max<std::uint32_t>(depth, 1)), data_(data) {
  const auto groups = [&](std::uint64_t packets) { return (packets + group_ - 1) / group_; };
  std::uint64_t first = 0;
  for (std::size_t i = 0; i < file_packets.size(); ++i) {
    // With groups of 10 and depth 8, files of 20, 30 and 50 packets make two runs: 2 + 3 groups
    // fit together, 5 more do not.
    const std::uint64_t packets = file_packets[i];
    FileRun* last = runs_.empty() ? nullptr : &runs_.back();
    // A file joins the run before it only where the run's groups end whole
    // (else its groups would be counted from the wrong packet) and the
    // window still has room for all of it.
    if (last && group_ > 1 && last->files < kMostFilesAWindow && last->packets % group_ == 0 &&
        groups(last->packets) + groups(packets) <= depth_ && groups(packets) < depth_) {
      ++last->files;
      last->packets += packets;
    } else {
      runs_.push_back({i, 1, first, packets});
    }
    first += packets;
  }
  data_first_ = data_ > 0 && data_ < group_ && depth_ > 1 &&
                std::all_of(runs_.begin(), runs_.end(), [&](const FileRun& r) { return r.packets % group_ == 0; });
  // With data_ equal to group_, pass 0 has all rounds and pass 1 none.
  if (!data_first_) data_ = group_;
}

std::uint64_t CycleOrder::PassAt(const FileRun& run, int pass, std::uint64_t position) const {
  const PacketOrder order = OrderOf(run);
  const std::uint32_t from = PassFirstRound(pass), rounds = PassEndRound(pass) - from;
  for (std::uint64_t w = 0; w < order.Windows(); ++w) {
    // Data first requires whole groups, so this division is exact and round `from` starts at place
    // groups * from of the window.
    const std::uint64_t groups = order.WindowSize(w) / group_;
    if (position < groups * rounds) return order.WindowFirst(w) + order.InWindow(w, groups * from + position);
    position -= groups * rounds;
  }
  return run.packets;  // not reached for a place below the run's packets of the pass
}

std::uint64_t CycleOrder::At(std::uint64_t position) const {
  if (!data_first_) {
    for (const FileRun& r : runs_) {
      if (position < r.packets) return r.first_packet + OrderOf(r).At(position);
      position -= r.packets;
    }
  } else {
    for (int pass = 0; pass < 2; ++pass) {
      const std::uint64_t rounds = PassEndRound(pass) - PassFirstRound(pass);
      for (const FileRun& r : runs_) {
        const std::uint64_t packets = r.packets / group_ * rounds;
        if (position < packets) return r.first_packet + PassAt(r, pass, position);
        position -= packets;
      }
    }
  }
  // A place past the end has had the whole cycle taken off and gets it back here, so it maps to
  // itself.
  return runs_.empty() ? position : runs_.back().first_packet + runs_.back().packets + position;
}

}  // namespace tovra::send
