// The command line of tovra-send:
//
//   tovra-send [--to ADDRESS:PORT] [--loss P --seed N | --drop LIST] [--repeat N]
//              [--steps LIST] [--file-steps LIST] [--rate BYTES]
//              [--fec CODE [--interleave N]] FILE...
//   tovra-send --type 69 [--stations LOW-HIGH [--addressed LIST]] [--to ...]
//              [--loss P --seed N | --drop LIST] [--repeat N] [--rate BYTES]
//              [--fec CODE [--interleave N]] [--ack WHEN] FILE
//
// --to        where to send: a multicast group or a unicast address, and a
//             port (default 127.0.0.1:8000)
// --loss P    drop each data packet with probability P (0 to 1), the same
//             ones for the same --seed N (default 0)
// --drop LIST drop the data packets numbered in LIST: "3,7,10-19" (by
//             number, in whatever order they go)
// --repeat N  send the transmission in N cycles (default 1)
// --steps     the transmission's step list, --file-steps every file's:
//             "ID[=TEXT],..." or "ID:HEX", each step id (1 to 65535) with
//             its data, as text or as pairs of hexadecimal digits
// --rate      bytes a second at most (default 4000000; 0: no limit)
// --fec CODE  every file sent in the error-correction form of CODE, 100 x
//             data packets + parity packets per group (docs/fec_format.md),
//             compressed first when CODE is above 20100 (by 20100), with
//             the repair step (1) and CODE as its data first in its steps
// --interleave N  (with --fec) N groups of a file sent interleaved, 1 to
//             256 (packet_order.h); 1 is the plain order; the default is as
//             many as 4 MiB hold. The sender holds N groups at a time.
// --type      2 (default): a file transmission of every FILE; 69: one FILE
//             as a high-speed transmission (docs/wire_format.md), with
//             --repeat N passes (at most 255) and --drop/--loss by data
//             packet index; --fec CODE (at most 20100: not compressed) sends
//             the file in its error-correction form under the header's
//             error-correction naming; no step lists
// --ack WHEN  (type 69) the acknowledgement flags of the header: "always"
//             (0x0004), "incomplete" (0x0020), or both: "always,incomplete"
// --stations  (type 69) address the transmission to the stations LOW to
//             HIGH, of which only those in --addressed LIST ("3,7,10-19")
//             may receive it
// --help, -h  this usage on stdout
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <netinet/in.h>

namespace tovra::send {

struct StepEntry {
  std::uint16_t id = 0;
  std::string data;
};

struct PacketRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

struct SendOptions {
  sockaddr_in to{};
  double loss = 0;
  std::uint64_t seed = 0;
  std::vector<PacketRange> drop;
  std::uint32_t repeat = 1;
  std::vector<StepEntry> steps;
  std::vector<StepEntry> file_steps;
  std::uint64_t rate = 4000000;
  std::uint32_t fec = 0;  // 0: files sent as they are
  std::uint32_t interleave = 0;  // groups; 0: the default depth
  std::uint16_t type = 2;
  bool stations = false;  // type 69: addressed to a range of stations
  std::uint32_t lowest = 0;
  std::uint32_t highest = 0;
  std::vector<PacketRange> addressed;
  std::uint16_t ack_flags = 0;  // type 69: the header's acknowledgement flags
  std::vector<std::string> files;
  bool help = false;  // --help or -h: the usage, and nothing else read
};

// The options, or nothing with the reason in *error (options and values as
// platform/tool_options.h reads them: "--to=A:P" too, "--" before files
// whose names begin with "-").
std::optional<SendOptions> ParseSendOptions(const std::vector<std::string>& args, std::string* error);

inline constexpr const char* kSendUsage =
    "usage: tovra-send [--to ADDRESS:PORT] [--loss P --seed N | --drop LIST] [--repeat N]\n"
    "                  [--steps LIST] [--file-steps LIST] [--rate BYTES] [--fec CODE [--interleave N]] FILE...\n"
    "       tovra-send --type 69 [--stations LOW-HIGH [--addressed LIST]] [--to ADDRESS:PORT]\n"
    "                  [--loss P --seed N | --drop LIST] [--repeat N] [--rate BYTES]\n"
    "                  [--fec CODE [--interleave N]] [--ack always|incomplete|always,incomplete] FILE\n"
    "       tovra-send --help\n"
    "STEP LIST: ID[=TEXT],... or ID:HEX,... (step ids 1 to 65535, each with its data)\n";

}  // namespace tovra::send
