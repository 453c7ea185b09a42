/*
 * Turns a printf-style call into one stamped line of the station's diagnostic log. Log formats
 * into a fixed buffer, flattens line breaks, makes sure the folder exists and hands the line to a
 * bounded file shared by the whole process, returning 0 or -1.
 */
#include "outside/diagnostic_log/diagnostic_log.h"

#include "platform/bounded_log.h"
#include "platform/files.h"
#include "platform/home.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tovra {

namespace {

// "<local date> <time> <level> <text>\n".
std::string Line(int level, std::string_view text) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(stamp) + " " + std::to_string(level) + " " + std::string(text) + "\n";
}

}  // namespace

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
  // Trailing breaks are gone by now; each inner one becomes its own blank, so "\r\n" leaves two.
  for (char& c : body) {
    if (c == '\n' || c == '\r') c = ' ';
  }

  CreateDirectoryTree(HomeSubdir("log"));
  // One file for all the process's logs; the settings read at each line.
  static BoundedLogFile file;
  // The formatter goes along so that a closing line written by the bounded log itself carries a
  // stamp and this call's level.
  return file.Append(DiagnosticLogPath(), Line(level, body), LogFileBoundsFromSettings(),
                     [level](std::string_view text) { return Line(level, text); })
             ? 0
             : -1;
}

}  // namespace tovra
