// The protocol manager's errors and notes, as the service's Logger records
// them: "QPM: " and the text; start-up lines at the level of start and
// stop, notes at the level of diagnostics. Nothing happens when there is no
// Logger.
//
// Lines that a sender can make come again and again (a reception's end, a
// refusal) go through a LineLimit (platform/line_limit.h): one line a
// minute for each cause and sender, the rest counted and named by the next
// line let through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra::qpm {

void LogError(const std::string& text);
void LogStart(const std::string& text);
void LogNote(const std::string& text);
// A line of the given event-log type at the level of what an operator reads
// by default (the reception's end: complete, incomplete, refused).
void LogReport(int type, int level, const std::string& text);

// A reception's line of the given type and level, through the limit of the
// reception lines (platform/line_limit.h: once a minute for a cause and a
// sender, then a count; refusals, error lines, share LogRepeated's tighter
// limit); nothing when it is left out.
void LogLimited(int type, int level, std::string_view cause, std::uint64_t sender, const std::string& text);

// A line that a sender can make us repeat, as an error: written once a
// minute for a cause and a sender, a cause at most LineLimit::kPerCause
// times a minute (platform/line_limit.h); the next line of the cause, or
// FlushRepeated once its minute is over, tells how many were left out.
void LogRepeated(std::string_view cause, std::uint64_t sender, const std::string& text);
void FlushRepeated();
// "a.b.c.d" of an IPv4 address in network order.
std::string AddressText(std::uint32_t address);

}  // namespace tovra::qpm
