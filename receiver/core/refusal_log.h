// RefusalLog: the diagnostic lines in which the file receiver and its receive
// storage say why they refused, one line a refusal, through the outside
// DiagnosticLog component at level 100. The component is asked for at the
// first line, so that a reception that refuses nothing never makes it; when
// it is missing nothing is logged.
//
// Lines are written only where a refusal is decided, never for an accepted
// packet; Line is kept out of line and cold, off the packet path. Repeats
// are limited across all receptions of the module (platform/line_limit.h):
// a reception writes the same line once a minute, all of them together a
// format at most kLinesPerCause times a minute, and the next line written
// tells how many were left out.
#pragma once

#include "component/diagnostic_log.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace tovra {

class RefusalLog {
 public:
  static constexpr std::size_t kLinesPerCause = 600;

  RefusalLog();
  ~RefusalLog();
  RefusalLog(const RefusalLog&) = delete;
  RefusalLog& operator=(const RefusalLog&) = delete;

  // One line, formatted here (texts from outside go in as arguments).
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3), cold, noinline));
  // The same through a log that may be absent (nothing told then).
  static void To(RefusalLog* log, const char* format, ...) __attribute__((format(printf, 2, 3), cold, noinline));

 private:
  void Write(const char* format, va_list args);

  IDiagnosticLog* log_ = nullptr;
  bool asked_ = false;
  std::uint64_t serial_;  // tells this reception's lines from another's
};

}  // namespace tovra
