// DatagramBatch: the datagrams waiting on a socket, up to kCapacity of them
// taken with one system call, each read as one of ours (wire_format.h).
// A datagram that is not one of ours, or that did not fit its buffer whole,
// is passed over on its own; the others of the batch keep their order.
#pragma once

#include "outside/qpm/wire_format.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include <sys/socket.h>

namespace tovra::qpm {

class DatagramBatch {
 public:
  static constexpr std::size_t kCapacity = 64;

  DatagramBatch();
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  // Takes what waits on the non-blocking socket fd: the number of datagrams
  // taken off it (0 when none waits), passed-over ones included.
  std::size_t Receive(int fd);
  // The same for datagrams that came otherwise (the fuzz target's, in
  // memory): the first kCapacity of them, each laid into its buffer as the
  // socket would lay it, cut at the buffer's size; the number taken.
  std::size_t Take(std::span<const std::span<const std::uint8_t>> datagrams);
  // Those of the last Receive that read, in arrival order; their bodies
  // point into the batch's buffers and hold until the next Receive.
  std::span<const Datagram> Datagrams() const { return read_; }
  // The senders (IPv4, network order) of the last Receive's datagrams that
  // were passed over, one entry each.
  std::span<const std::uint32_t> PassedOver() const { return passed_; }

 private:
  // One more byte than the largest datagram, so that a longer one shows.
  static constexpr std::size_t kSlot = kMaxDatagram + 1;

  // Reads the first n buffers as the socket filled them.
  void ReadSlots(std::size_t n);

  std::unique_ptr<std::uint8_t[]> buffers_;  // left untouched until used
  std::vector<iovec> iov_;
  std::vector<mmsghdr> headers_;
  std::vector<sockaddr_storage> senders_;
  std::vector<Datagram> read_;
  std::vector<std::uint32_t> passed_;
};

}  // namespace tovra::qpm
