// A reception: one sending of one transmission, from its control message to
// its end, with the thread that drives its receiver. The router hands it the
// sending's data packets, a batch at a time, wakes it to take them, and hands
// it its end; it takes the rest from there.
#pragma once

#include "outside/qpm/wire_format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tovra::qpm {

class Reception {
 public:
  virtual ~Reception() = default;
  // Data packets of the sending (the bodies of data datagrams) in the order
  // they came. The bytes are valid for the call only. They wait for the
  // reception's thread, which takes them once woken (Wake, End, Stop) or
  // as it comes back for more, however many batches they came in.
  virtual void Deliver(std::span<const std::span<const std::uint8_t>> packets) = 0;
  // The packets delivered are to be taken now.
  virtual void Wake() = 0;
  // The sender says the sending is over.
  virtual void End() = 0;
  // The protocol manager stops: close the receiver without post-processing.
  virtual void Stop() = 0;
  // True once the receiver has been closed and released.
  virtual bool Finished() const = 0;
  // True, once finished, when the receiver refused the start message in a
  // way that lets a later copy of it start the sending again (a high-speed
  // receiver's packet 1).
  virtual bool StartRefused() const { return false; }
};

struct ReceptionStart {
  std::uint16_t type = 0;
  SendingKey key;
  std::vector<std::uint8_t> message;  // the whole control message
  // An earlier sending of the same transmission, already told to end: the
  // new reception waits for it, since one receiver at a time may hold a
  // transmission's resume file.
  std::unique_ptr<Reception> previous;
};

using ReceptionFactory = std::function<std::unique_ptr<Reception>(ReceptionStart)>;

}  // namespace tovra::qpm
