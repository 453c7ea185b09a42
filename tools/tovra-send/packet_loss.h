// Which data packets a sending leaves out on purpose, to show a station's
// resume: the numbers of --drop, or, with --loss P --seed N, packet n when
// SplitMix64(N + n) as a fraction of 2^64 (its top 53 bits over 2^53) is
// below P. The same seed drops the same packets, whatever else is sent.
#pragma once

#include "tools/tovra-send/send_options.h"

#include <cstdint>

namespace tovra::send {

std::uint64_t SplitMix64(std::uint64_t x);

class PacketLoss {
 public:
  explicit PacketLoss(const SendOptions& o) : loss_(o.loss), seed_(o.seed), drop_(o.drop) {}
  bool Drops(std::uint64_t n) const;

 private:
  double loss_;
  std::uint64_t seed_;
  std::vector<PacketRange> drop_;
};

}  // namespace tovra::send
