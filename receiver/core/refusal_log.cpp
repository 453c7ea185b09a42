#include "receiver/core/refusal_log.h"

#include "component/repository.h"
#include "platform/line_limit.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string_view>

namespace tovra {
namespace {

// One for all the receptions of the module: a sender that makes thousands of
// receptions a second, each refused, writes at most ten lines a second of a
// cause. Ten, not fewer: each reception's refusal is the one line that tells
// its transmission's fate, and a busy station refuses a burst of them at
// once (a full budget) while no peer is hostile.
LineLimit& Limit() {
  static LineLimit limit(RefusalLog::kLinesPerCause);
  return limit;
}

std::atomic<std::uint64_t> gSerial{0};

}  // namespace

RefusalLog::RefusalLog() : serial_(++gSerial) {}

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
  // The cause is the format; whom it is about, this reception (the receivers
  // know no sender) and the line's text: a reception writes the same line
  // once a minute, and all receptions together a cause at most
  // kLinesPerCause times a minute.
  const LineLimit::Verdict v = Limit().Admit(format, serial_ * 0x9E3779B97F4A7C15ull ^ std::hash<std::string_view>{}(line));
  if (!v.write) return;
  log_->Log(100, "%s%s", line, LineLimit::LeftOutText(v.left_out).c_str());
}

}  // namespace tovra
