#include "service/log_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"

namespace tovra {

std::string CtimeText(std::time_t when) {
  char buffer[32];
  if (!ctime_r(&when, buffer)) return {};
  std::string text = buffer;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string LogFileLine(std::time_t when, std::string_view message) {
  std::string line = CtimeText(when);
  line += ": ";
  line += message;
  if (message.empty() || message.back() != '\n') line += "\r\n";
  return line;
}

bool AppendLogLine(const std::string& path, std::string_view line) {
  const int fd = OpenWritable(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return false;
  const char* p = line.data();
  std::size_t left = line.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return close(fd) == 0 && ok;
}

void CreateLogFolder(const std::string& path) {
  if (PathExists(path)) return;
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return;
  CreateDirectoryTree(path.substr(0, slash));
}

}  // namespace tovra
