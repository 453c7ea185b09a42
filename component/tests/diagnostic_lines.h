// A stand-in for the DiagnosticLog component in tests: every line is
// formatted and kept. It lives as long as the test's repository may hand it
// out (a global of the test), so its reference count is not kept.
#pragma once

#include "component/diagnostic_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace tovra::test {

class DiagnosticLines final : public IDiagnosticLog {
 public:
  int QueryInterface(const zqID& iid, void** out) override {
    *out = iid == ISupport::IID || iid == IDiagnosticLog::IID ? this : nullptr;
    return *out ? REP_OK : REP_E_NOINTERFACE;
  }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  int Log(int, const char* format, ...) override {
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    lines.emplace_back(line);
    return 0;
  }

  std::vector<std::string> lines;
};

}  // namespace tovra::test
