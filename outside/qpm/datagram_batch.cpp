/*
 * Fills fixed slots with datagrams, from a socket or from memory, and parses them in order.
 * Receive and Take both clear the last results and leave each slot's length, flags and sender size
 * in its header, from which ReadSlots works. What parses goes to read_; otherwise the sender goes
 * to passed_. Parsed bodies point into the slots, so a further Receive or Take overwrites them.
 */
#include "outside/qpm/datagram_batch.h"

#include <algorithm>
#include <cstring>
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
    // The headers point at elements of iov_, so that vector must never be resized.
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
    // Set again for each call, because recvmmsg replaces it with the size of the sender's address.
    headers_[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
  }
  const int got = recvmmsg(fd, headers_.data(), static_cast<unsigned>(kCapacity), MSG_DONTWAIT, nullptr);
  if (got <= 0) return 0;
  ReadSlots(static_cast<std::size_t>(got));
  return static_cast<std::size_t>(got);
}

std::size_t DatagramBatch::Take(std::span<const std::span<const std::uint8_t>> datagrams) {
  read_.clear();
  passed_.clear();
  const std::size_t n = std::min(datagrams.size(), kCapacity);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t length = std::min(datagrams[i].size(), kSlot);
    if (length != 0) std::memcpy(buffers_.get() + i * kSlot, datagrams[i].data(), length);
    headers_[i].msg_len = static_cast<unsigned>(length);
    headers_[i].msg_hdr.msg_flags = datagrams[i].size() > kSlot ? MSG_TRUNC : 0;
    // Makes ReadSlots report source 0 instead of an address left by an earlier Receive.
    headers_[i].msg_hdr.msg_namelen = 0;
  }
  ReadSlots(n);
  return n;
}

void DatagramBatch::ReadSlots(std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) {
    const mmsghdr& h = headers_[n];
    std::uint32_t source = 0;
    if (h.msg_hdr.msg_namelen >= sizeof(sockaddr_in) && senders_[n].ss_family == AF_INET) {
      source = reinterpret_cast<const sockaddr_in*>(&senders_[n])->sin_addr.s_addr;
    }
    std::optional<Datagram> d;
    // Both tests are needed: a datagram one byte too long fills the slot exactly without MSG_TRUNC
    // and shows only by its length.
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
}

}  // namespace tovra::qpm
