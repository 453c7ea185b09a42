#include "outside/qpm/datagram_batch.h"

namespace tovra::qpm {

DatagramBatch::DatagramBatch()
    : buffers_(std::make_unique_for_overwrite<std::uint8_t[]>(kCapacity * kSlot)),
      iov_(kCapacity),
      headers_(kCapacity) {
  for (std::size_t i = 0; i < kCapacity; ++i) {
    iov_[i] = iovec{buffers_.get() + i * kSlot, kSlot};
    headers_[i].msg_hdr = msghdr{};
    headers_[i].msg_hdr.msg_iov = &iov_[i];
    headers_[i].msg_hdr.msg_iovlen = 1;
  }
  read_.reserve(kCapacity);
}

std::size_t DatagramBatch::Receive(int fd) {
  read_.clear();
  const int got = recvmmsg(fd, headers_.data(), static_cast<unsigned>(kCapacity), MSG_DONTWAIT, nullptr);
  if (got <= 0) return 0;
  for (int i = 0; i < got; ++i) {
    const mmsghdr& h = headers_[static_cast<std::size_t>(i)];
    if ((h.msg_hdr.msg_flags & MSG_TRUNC) || h.msg_len > kMaxDatagram) continue;
    if (auto d = ReadDatagram({buffers_.get() + static_cast<std::size_t>(i) * kSlot, h.msg_len})) read_.push_back(*d);
  }
  return static_cast<std::size_t>(got);
}

}  // namespace tovra::qpm
