// The transmission that tovra-send makes of its files: one file transmission
// (type 2), 1448 data bytes per packet (kBytesPerPacket), one cycle holding
// every file's packets in order, as many cycles as asked. Each file is sent
// under its name (the virtual path), with its size and modification time.
//
// With --fec each file is sent in its error-correction form (compressed
// first for a code above 20100), written to a folder of the transmission's
// own that goes with it, and its step list begins with the repair step;
// its groups are sent interleaved, --interleave N (or the default depth,
// packet_order.h) at a time, the groups of a few small files taking turns
// in one window.
//
// With --type 69 the one file is a high-speed transmission instead: no
// control record, its header fields in high_speed, P = 1008 data bytes per
// packet, a pass per --repeat.
//
// The transmission id comes from the files (names, sizes, modification
// times: FNV-1a, the top bit cleared, never 0), so that sending the same
// files again is a retransmission that completes what a station missed.
#pragma once

#include "tools/tovra-send/high_speed_stream.h"
#include "tools/tovra-send/send_options.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovra::send {

// A data datagram fills one 1500-byte Ethernet frame: 1472 bytes of UDP
// payload over IPv4 hold the datagram header, the packet number and 1448
// bytes. Sender and station pay per datagram, so the fewer the better.
inline constexpr std::uint32_t kBytesPerPacket = 1500 - 20 - 8 - 16 - 8;
// The control message goes in fragments of this many bytes: with their
// 36 bytes of header they fit one frame too.
inline constexpr std::uint32_t kControlFragmentBytes = 1024;

struct SendFile {
  std::string path;  // where it is read from
  std::string name;  // its virtual path
  std::uint64_t size = 0;
  std::uint32_t modification_time = 0;
  std::string data_path;               // what is sent: the file or its encoded form
  std::uint64_t transmission_size = 0;  // bytes sent
  std::uint64_t packets = 0;
  std::uint64_t first_packet = 0;  // of its run within a cycle
};

struct Transmission {
  std::uint32_t id = 0;
  std::string name;
  std::vector<SendFile> files;
  std::uint64_t cycle_packets = 0;
  std::uint64_t packets = 0;  // every cycle's
  std::vector<std::uint8_t> record;  // the control record
  std::uint16_t type = 2;
  HighSpeedFields high_speed;  // type 69
  // Packets of a group of the error-correction form (1: the files as they
  // are) and the groups sent interleaved (packet_order.h).
  std::uint32_t group_packets = 1;
  std::uint32_t data_packets = 1;  // of a group
  std::uint32_t interleave = 1;
  std::shared_ptr<const std::string> work_folder;  // removed with the last copy
};

// Nothing, with the reason in *error, when a file cannot be read or two
// share a name.
std::optional<Transmission> BuildTransmission(const SendOptions& options, std::string* error);

// The id of files with these names, sizes and modification times.
std::uint32_t TransmissionIdOf(const std::vector<SendFile>& files);

}  // namespace tovra::send
