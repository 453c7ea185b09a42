#include "service/logger.h"

#include <ctime>

#include "platform/home.h"
#include "service/event_messages.h"
#include "service/log_file.h"
#include "service/service_key.h"

namespace tovra {
namespace {

int SyslogPriority(int type) {
  switch (type) {
    case EVENTLOG_ERROR_TYPE: return LOG_ERR;
    case EVENTLOG_WARNING_TYPE: return LOG_WARNING;
    default: return LOG_INFO;
  }
}

// A system-log record is one line; the file's line end is not part of it.
std::string_view WithoutLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

SyslogSink& Logger::SystemLog() {
  static SyslogWriter* writer = new SyslogWriter("Tovra");
  return *writer;
}

Logger::Logger(SyslogSink& sink) : sink_(sink) {}

void Logger::Initialize() {
  // A service's working folder is "/": a relative file lies in the home's log folder.
  log_file_ = HomePath("log", ReadServiceString("LogFile", ""));
  if (!log_file_.empty()) CreateLogFolder(log_file_);
  level_ = ReadServiceDword("LoggingLevel", kDefaultLoggingLevel);
  bounds_ = LogFileBoundsFromSettings();
}

int Logger::Log(int type, int /*category*/, std::uint32_t event_id, int level, const char* text) {
  // Callers in every module take 1 for an answer; a record lost to short
  // memory must not throw into them.
  try {
    std::call_once(initialized_, [this] { Initialize(); });
    if (static_cast<std::uint32_t>(level) > level_) return 1;
    const std::string message = FormatEventMessage(event_id, text);
    std::lock_guard<std::mutex> lock(lock_);
    sink_.Write(SyslogPriority(type), WithoutLineEnd(message));
    if (!log_file_.empty()) {
      file_.Append(log_file_, LogFileLine(std::time(nullptr), message), bounds_,
                   [](std::string_view text) { return LogFileLine(std::time(nullptr), text); });
    }
  } catch (...) {
  }
  return 1;
}

}  // namespace tovra
