/*
 * Turns waiting receive-log rows into journal lines and back. Writing puts a kind letter first,
 * then numbers in decimal and texts in hexadecimal, so a tab or newline inside a path cannot be
 * taken for a separator. Reading splits the text at newlines and each line at tabs, then takes a
 * line only if its letter, its field count and each field fit. The field order in the writer and
 * the parser must change together.
 */
#include "outside/reception_log/pending_rows.h"

#include "platform/home.h"

#include <charconv>
#include <cstdio>

namespace tovra {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, const std::string& bytes) {
  // Taken as unsigned char, since a negative char would index before kHex. The byte 0xE9 gives 14
  // and 9, so "e9".
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

// Takes only the lower-case digits that AppendHex writes; a capital gives -1 and so fails its
// whole line.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool FromHex(std::string_view text, std::string& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi << 4 | lo);
  }
  return true;
}

// The whole field must be the number: "12x", an empty field and a value too large for T all fail.
template <class T>
bool Number(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    // The longest row has 8 fields. Stopping at the ninth bounds the work on a line full of tabs,
    // and 9 fields still match no known shape. Even an empty line gives one field, so f[0] exists.
    if (tab == std::string_view::npos || out.size() > 8) return out;
    line.remove_prefix(tab + 1);
  }
}

}  // namespace

std::string PendingLine(const PendingRow& row) {
  std::string out(1, static_cast<char>(row.kind));
  const auto field = [&out](auto n) { out += '\t' + std::to_string(n); };
  const auto text = [&out](const std::string& t) {
    out += '\t';
    AppendHex(out, t);
  };
  switch (row.kind) {
    case PendingRow::kTransmission:
      field(row.transmission_id);
      field(row.status);
      text(row.name);
      text(row.main_file);
      field(row.tx_start);
      field(row.rx_start);
      field(row.rx_stop);
      break;
    case PendingRow::kFile:
      field(row.transmission_id);
      field(row.status);
      text(row.name);
      field(row.rx_start);
      field(row.rx_stop);
      break;
    case PendingRow::kAnnouncement:
      text(row.name);
      break;
  }
  out += '\n';
  return out;
}

// The row is reset before its fields are read, so a false result can leave it partly filled; use
// it only after true.
bool ParsePendingLine(const std::string& line, PendingRow& row) {
  if (line.size() > kMaxPendingLine || line.empty()) return false;
  const std::vector<std::string_view> f = Fields(line);
  row = PendingRow{};
  if (f[0] == "T" && f.size() == 8) {
    row.kind = PendingRow::kTransmission;
    return Number(f[1], row.transmission_id) && Number(f[2], row.status) && FromHex(f[3], row.name) &&
           FromHex(f[4], row.main_file) && Number(f[5], row.tx_start) && Number(f[6], row.rx_start) &&
           Number(f[7], row.rx_stop);
  }
  if (f[0] == "F" && f.size() == 6) {
    row.kind = PendingRow::kFile;
    return Number(f[1], row.transmission_id) && Number(f[2], row.status) && FromHex(f[3], row.name) &&
           Number(f[4], row.rx_start) && Number(f[5], row.rx_stop);
  }
  if (f[0] == "A" && f.size() == 2) {
    row.kind = PendingRow::kAnnouncement;
    // Exactly 16 bytes, 32 hexadecimal digits, because the name is later copied into a binary id.
    return FromHex(f[1], row.name) && row.name.size() == 16;
  }
  return false;
}

// Adds to *skipped without clearing it, so the caller passes a valid counter that starts at 0. A
// bad line does not stop the reading of those after it.
std::vector<PendingRow> ParsePendingRows(const std::string& text, std::size_t* skipped) {
  std::vector<PendingRow> rows;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // A last line without its end was cut short by a stop while it was written.
    if (end == std::string::npos) {
      ++*skipped;
      break;
    }
    PendingRow row;
    if (ParsePendingLine(text.substr(at, end - at), row)) {
      rows.push_back(std::move(row));
    } else {
      ++*skipped;
    }
    at = end + 1;
  }
  return rows;
}

std::string PendingJournalPath() { return HomeSubdir("log") + "/receive-log.pending"; }

}  // namespace tovra
