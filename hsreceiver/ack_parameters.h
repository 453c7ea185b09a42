// The acknowledgement parameters that a high-speed transmission's flags ask
// for: the data of its PPID_Acknowledge step (receiver/ack_report.h reads
// it), a TaggedList whose entries are added in this order:
//
// - ACK_When (uint32): bit 0 from flag 0x0004 (always), bit 1 from
//   flag 0x0020 (when incomplete), and with it ACK_Timing (12 bytes:
//   {1, "Delay", "Interval"}, REG_DWORD values of the return link's key,
//   60 and 180 seconds without them); neither when no bit is set.
// - ACK_Session (16 bytes) when the REG_SZ "SessionID" (at most 64 bytes)
//   reads as class id text.
// - ACK_Destination when both REG_SZ "Server" and "Options" are there (at
//   most 1018 bytes together): uint32 flags 3, the server with its NUL, the
//   options with its NUL, one more zero byte.
//
// The settings are under HKEY_LOCAL_MACHINE
// "Software\Vequor\Tovra\Ack\DefaultReturnLink".
#pragma once

#include <cstdint>
#include <vector>

namespace tovra::hs {

inline constexpr const char* kDefaultReturnLinkKey = "Software\\Vequor\\Tovra\\Ack\\DefaultReturnLink";

// The list for these control flags; empty when there is nothing to ask
// (neither acknowledgement flag set).
std::vector<std::uint8_t> AcknowledgementParameters(std::uint16_t flags);

}  // namespace tovra::hs
