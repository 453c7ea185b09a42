#include "outside/diagnostic_log/diagnostic_log.h"

#include "platform/files.h"
#include "platform/home.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tovra {

std::string DiagnosticLogPath() { return HomeSubdir("log") + "/diagnostic.log"; }

int DiagnosticLog::Log(int level, const char* format, ...) {
  if (!format) return -1;
  char text[kMaxDiagnosticLine];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return -1;
  std::string body(text);
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  for (char& c : body) {
    if (c == '\n' || c == '\r') c = ' ';
  }

  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const std::string line = std::string(stamp) + " " + std::to_string(level) + " " + body + "\n";

  const std::string path = DiagnosticLogPath();
  CreateDirectoryTree(HomeSubdir("log"));
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return -1;
  const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return whole ? 0 : -1;
}

}  // namespace tovra
