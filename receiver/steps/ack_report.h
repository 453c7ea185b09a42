// The acknowledgement step's pieces: its step data, the report file and the
// time a report is sent.
//
// Step data is a tagged list, each entry optional:
//   4000 ACK_Session      16 bytes, the session id
//   4001 ACK_When         uint32 flags (used only when exactly 4 bytes):
//                         bit 0 always, bit 1 incomplete (status 0 or 1),
//                         bit 2 status 4, bit 3 status 5
//   4002 ACK_Timing       12 bytes (used only when exactly 12): uint32 1,
//                         uint32 delay, uint32 random spread, in seconds
//   4003 ACK_Destination  uint32 flags (bit 0 server, bit 1 options), the
//                         server text with its NUL, the options text with
//                         its NUL
// The sender writes the list, so a text is taken only when its NUL lies
// within the entry; a list or destination that does not hold together is
// refused whole.
//
// The report ("PMQZ", then records {uint32 tag; uint32 length; data}, then
// a uint32 0) is read by the return link byte for byte.
#pragma once

#include "component/support.h"
#include "component/transmission_info.h"
#include "component/receive_results.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovra {

inline constexpr std::uint16_t ACK_Session = 4000;
inline constexpr std::uint16_t ACK_When = 4001;
inline constexpr std::uint16_t ACK_Timing = 4002;
inline constexpr std::uint16_t ACK_Destination = 4003;

struct AckDestination {
  std::string server;   // empty when its flag is clear
  std::string options;  // likewise
};

struct AckTiming {
  std::uint32_t delay = 0;   // seconds
  std::uint32_t spread = 0;  // seconds of random spread on top
};

struct AckParameters {
  zqID session{};                              // all zero without ACK_Session
  std::optional<std::uint32_t> when;           // ACK_When
  std::optional<AckTiming> timing;             // ACK_Timing
  std::optional<AckDestination> destination;   // ACK_Destination
};

// The parameters of a step's data; false when the list or its destination
// is malformed (a text without its NUL inside the entry).
bool ReadAckParameters(const void* data, std::size_t length, AckParameters& out);

// Whether a report is made for a transmission of this status.
bool AckWanted(const AckParameters& parameters, std::int32_t status);

// The reception result a report states for a transmission status.
std::uint32_t AckReceptionResult(std::int32_t status);

// The report's path: the folder and the key words 2, 1, 0 and 3, dotted;
// one separator between them.
std::string AckReportPath(const std::string& folder, const TransmissionKeyRecord& key);

// What a report says of a transmission of one file.
struct AckReportSource {
  TransmissionKeyRecord key{};
  TransmissionStatusRecord status{};
  std::uint64_t file_size = 0;
  std::string virtual_path;
  std::optional<std::string> publication_name;
  std::optional<std::vector<std::uint8_t>> codes;   // file 0's TI_Codes
  std::optional<std::vector<std::uint8_t>> bitmap;  // file 0's TI_PacketBitmap
};

// The report file's bytes, magic and closing 0 included.
std::vector<std::uint8_t> BuildAckReport(const AckReportSource& source);

// Writes the report at path, making its folder with its parents and
// replacing an older file: PP_OK, or PP_E_FAIL.
int WriteAckReport(const std::string& path, std::span<const std::uint8_t> report);

// Seconds of spread for a draw of the 15-bit generator (0 .. 32767): draw x
// spread / 32767, rounded to the nearest.
std::uint64_t AckSpreadSeconds(std::uint32_t spread, std::uint32_t draw);
// A draw of 0 .. 32767 for the spread of one station's report at second now.
std::uint32_t AckSpreadDraw(std::uint32_t station, std::uint32_t second_station, std::uint64_t now,
                            std::uint64_t salt);

// When a report goes out: now + delay + the spread's share, as a FILETIME.
std::uint64_t AckScheduleTime(std::uint64_t now_seconds, const AckTiming& timing, std::uint32_t draw);

}  // namespace tovra
