// The rows of the receive log that the database did not take (busy past its
// wait, a full disk, a connection lost, a database that cannot be opened):
// kept in order in a journal file of the home, $TOVRA_HOME/log/
// receive-log.pending, one row a line, until the database takes them.
//
// A line is a kind letter and tab-separated fields, texts in hexadecimal (a
// path may hold any byte): "T id status name main txStart rxStart rxStop",
// "F id status path rxStart rxStop", "A guid". Reading takes whole lines of
// a known shape only, each at most kMaxPendingLine bytes; anything else is
// skipped and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tovra {

struct PendingRow {
  enum Kind : char { kTransmission = 'T', kFile = 'F', kAnnouncement = 'A' };
  Kind kind = kTransmission;
  std::uint32_t transmission_id = 0;
  int status = 0;
  std::string name;       // the publication name; the file's path; the announcement's 16 bytes
  std::string main_file;  // transmissions only
  std::uint32_t tx_start = 0, rx_start = 0, rx_stop = 0;

  bool operator==(const PendingRow&) const = default;
};

inline constexpr std::size_t kMaxPendingLine = 256 * 1024;

std::string PendingLine(const PendingRow& row);
// False for a line of no known shape.
bool ParsePendingLine(const std::string& line, PendingRow& row);
// The rows of a journal's text in order; lines that are no row are counted
// in *skipped.
std::vector<PendingRow> ParsePendingRows(const std::string& text, std::size_t* skipped);

// The journal file of this home.
std::string PendingJournalPath();

}  // namespace tovra
