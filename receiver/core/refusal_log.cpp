#include "receiver/core/refusal_log.h"

#include "component/repository.h"

#include <cstdarg>
#include <cstdio>

namespace tovra {

RefusalLog::~RefusalLog() {
  if (log_) log_->Release();
}

void RefusalLog::Line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(format, args);
  va_end(args);
}

void RefusalLog::To(RefusalLog* log, const char* format, ...) {
  if (!log) return;
  va_list args;
  va_start(args, format);
  log->Write(format, args);
  va_end(args);
}

void RefusalLog::Write(const char* format, va_list args) {
  if (!asked_) {
    asked_ = true;
    void* out = nullptr;
    if (Repository::CreateInstance(CLSID_DiagnosticLog, nullptr, IDiagnosticLog::IID, &out) == REP_OK && out) {
      log_ = static_cast<IDiagnosticLog*>(out);
    }
  }
  if (!log_) return;
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  log_->Log(100, "%s", line);
}

}  // namespace tovra
