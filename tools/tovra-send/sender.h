// Sends a transmission over UDP: for each cycle its control message three
// times, then the cycle's data packets (those the loss rule keeps) with a
// fragment of the control message after every 256th, then the end seven
// times, spread over 0.63 s (a receiver whose socket overflows at the end
// of the data still hears a later copy); at most `rate` bytes a second. A high-speed transmission's packets
// go as they are in data datagrams: each pass its control packets, then its
// data packets. The packets go in the order of packet_order.h: in the
// error-correction form their groups interleaved, a few small files taking
// turns in one window, else one after another; the files are read a window
// at a time. A unicast peer that is not there
// yet, or a full socket buffer, does not stop the sending.
#pragma once

#include "tools/tovra-send/packet_loss.h"
#include "tools/tovra-send/transmission_builder.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tovra::send {

struct SendCounts {
  std::uint64_t sent = 0;     // data packets
  std::uint64_t dropped = 0;  // left out on purpose
};

// Called after each data packet with the packets handled so far.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// false with the reason in *error when a file cannot be read or the socket
// fails. data_out, when given, is called once the data is out, before the
// end's copies go.
bool SendTransmission(const Transmission& t, const SendOptions& o, std::uint32_t sending, const Progress& progress,
                      SendCounts* counts, std::string* error, const std::function<void()>& data_out = {});

}  // namespace tovra::send
