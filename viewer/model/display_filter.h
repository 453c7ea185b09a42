// The display filter: which log rows the viewer reads, from the operator's
// settings under HKEY_CURRENT_USER "Software\Vequor\Tovra\Veskal", and the
// mark after which a poll reads rows again.
//
// A filter is a condition text after WHERE and the times it binds, in the
// order of its '?' marks: no value is ever written into the text, so the same
// SQL runs on SQLite and on PostgreSQL.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tovra::viewer {

inline constexpr const char* kViewerKey = "Software\\Vequor\\Tovra\\Veskal";

// Complete and validated rows.
inline constexpr const char* kStatusFilter = "((Status = 2) OR (Status = 3))";

struct SqlFilter {
  std::string text;                // empty: every row
  std::vector<std::time_t> times;  // bound to the '?' marks of text, in order
};

struct DisplayFilterSettings {
  std::uint32_t days = 0;
  std::uint32_t hours = 0;
  std::uint32_t only_complete = 0;
};

// Reads DisplayFilterDays, DisplayFilterHours and DisplayFilterOnlyComplete;
// a value that cannot be read as 4 bytes leaves its setting as it was.
void ReadDisplayFilter(DisplayFilterSettings& settings);

// Rows that ended after now less the days and hours (none when both are 0),
// and complete ones only when asked.
SqlFilter BuildDisplayFilter(const DisplayFilterSettings& settings, std::time_t now);

// The display filter and rows that ended after the mark.
SqlFilter PollFilter(const SqlFilter& display, std::time_t mark);

// Moves the poll mark over one transmission's reception stop. recent_limit is
// the load's start less 30 seconds: a transmission that ended later than that
// is read again by the next poll.
std::time_t MovePollMark(std::time_t mark, std::time_t rx_stop, std::time_t recent_limit);
inline constexpr std::time_t kRecentSeconds = 30;

}  // namespace tovra::viewer
