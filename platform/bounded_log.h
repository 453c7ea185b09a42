// Log files that cannot fill their disk, for the service's log file and the
// diagnostic log alike (a sender can make the station write a line for every
// datagram it refuses):
//
// - A file that would pass its bound moves aside to "<file>.1" (replacing
//   the one before) and a new one begins: the file and its predecessor
//   together never hold much more than twice the bound, and the latest lines
//   are always there. Of several processes writing one file, one moves it.
// - While its disk keeps less than the free-space floor besides the line, a
//   line is not written; the first one refused writes, instead, one last
//   line saying so. Lines are written again once there is room.
//
// Settings, REG_DWORD: "LogFileLimitMB" under the service key
// "Software\Vequor\Tovra\TovraSrv" (default 64; 0: no bound) and the
// receivers' floor "MinimumFreeSpaceMB" under "Software\Vequor\Tovra\Receive"
// (default 64; 0: none).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace tovra {

inline constexpr std::uint32_t kDefaultLogFileLimitMB = 64;

struct LogFileBounds {
  std::uint64_t max_bytes = std::uint64_t{kDefaultLogFileLimitMB} << 20;  // 0: none
  std::uint64_t floor_bytes = 64ull << 20;                                // 0: none
};

LogFileBounds LogFileBoundsFromSettings();

// One log file as this process writes it.
class BoundedLogFile {
 public:
  // follow_link: a link at the path itself is written through (a file the
  // operator named), else refused.
  explicit BoundedLogFile(bool follow_link = false) : follow_link_(follow_link) {}

  // Makes a whole line of a text of its own (the last line's).
  using LineOf = std::function<std::string(std::string_view text)>;

  // Appends the line with one write, so that lines of several writers never
  // mix; false when it was not written (no room, or
  // the file cannot be opened or written).
  bool Append(const std::string& path, std::string_view line, const LogFileBounds& bounds, const LineOf& line_of);

 private:
  const bool follow_link_;
  std::mutex lock_;
  bool stopped_ = false;  // the last line below the floor is written
};

}  // namespace tovra
