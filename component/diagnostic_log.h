// IDiagnosticLog: the station's diagnostic lines, served by the outside
// DiagnosticLog component, which writes each call as one line of
// $TOVRA_HOME/log/diagnostic.log. Callers pass their own format; the texts
// they format into it may come from outside (paths, package names) and go
// in only as arguments.
#pragma once

#include "component/support.h"

namespace tovra {

class IDiagnosticLog : public ISupport {
 public:
  static constexpr zqID IID = {0xA89B0500, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slot 3: one line at a level (100: progress and diagnostics). 0 or -1.
  virtual int Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;

 protected:
  ~IDiagnosticLog() = default;
};

inline constexpr zqID CLSID_DiagnosticLog = {0x74126BD0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

}  // namespace tovra
