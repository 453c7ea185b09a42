// DiagnosticLog: the IDiagnosticLog component (contract in
// component/diagnostic_log.h). Each call appends one line,
// "<local date> <time> <level> <text>", to $TOVRA_HOME/log/diagnostic.log
// with a single write, so that lines of several threads and processes never
// mix. A text is cut at kMaxDiagnosticLine bytes and its line breaks become
// blanks: one call is one line, whatever the texts put into it. The file
// keeps within the service's "LogFileLimitMB" and stops growing below the
// free-space floor, with a last line (platform/bounded_log.h).
#pragma once

#include "component/diagnostic_log.h"
#include "plugin/module.h"

#include <cstddef>
#include <string>

namespace tovra {

inline constexpr std::size_t kMaxDiagnosticLine = 4096;

// The log file's path under the station home.
std::string DiagnosticLogPath();

class DiagnosticLog final : public Component<DiagnosticLog, IDiagnosticLog> {
 public:
  int Log(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
};

}  // namespace tovra
