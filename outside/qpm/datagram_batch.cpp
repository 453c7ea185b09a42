#include "outside/qpm/datagram_batch.h"

#include <netinet/in.h>

namespace tovra::qpm {

DatagramBatch::DatagramBatch()
    : buffers_(std::make_unique_for_overwrite<std::uint8_t[]>(kCapacity * kSlot)),
      iov_(kCapacity),
      headers_(kCapacity),
      senders_(kCapacity) {
  for (std::size_t i = 0; i < kCapacity; ++i) {
    iov_[i] = iovec{buffers_.get() + i * kSlot, kSlot};
    headers_[i].msg_hdr = msghdr{};
    headers_[i].msg_hdr.msg_iov = &iov_[i];
    headers_[i].msg_hdr.msg_iovlen = 1;
  }
  read_.reserve(kCapacity);
  passed_.reserve(kCapacity);
}

std::size_t DatagramBatch::Receive(int fd) {
  read_.clear();
  passed_.clear();
  for (std::size_t i = 0; i < kCapacity; ++i) {
    headers_[i].msg_hdr.msg_name = &senders_[i];
    headers_[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
  }
  const int got = recvmmsg(fd, headers_.data(), static_cast<unsigned>(kCapacity), MSG_DONTWAIT, nullptr);
  if (got <= 0) return 0;
  for (int i = 0; i < got; ++i) {
    const auto n = static_cast<std::size_t>(i);
    const mmsghdr& h = headers_[n];
    std::uint32_t source = 0;
    if (h.msg_hdr.msg_namelen >= sizeof(sockaddr_in) && senders_[n].ss_family == AF_INET) {
      source = reinterpret_cast<const sockaddr_in*>(&senders_[n])->sin_addr.s_addr;
    }
    std::optional<Datagram> d;
    if (!(h.msg_hdr.msg_flags & MSG_TRUNC) && h.msg_len <= kMaxDatagram) {
      d = ReadDatagram({buffers_.get() + n * kSlot, h.msg_len});
    }
    if (!d) {
      passed_.push_back(source);
      continue;
    }
    d->source = source;
    read_.push_back(*d);
  }
  return static_cast<std::size_t>(got);
}

}  // namespace tovra::qpm
