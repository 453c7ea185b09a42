// Logger: the service's ILogger component. Every record that passes the
// level filter goes to the system log (syslog under "Tovra": types 1, 2 and
// 4 as LOG_ERR, LOG_WARNING and LOG_INFO, others as LOG_INFO) and, when the
// service key names a "LogFile", as one line to that file (log_file.h).
//
// - The first Log reads "LogFile" (a non-empty REG_SZ) and "LoggingLevel"
//   (REG_DWORD, default 30) and creates a missing log folder; both stay as
//   read for the life of the object. A relative "LogFile" lies below
//   $TOVRA_HOME/log, whatever the working folder.
// - A record whose level, taken unsigned, is above "LoggingLevel" is dropped.
// - Records are written one at a time, from any thread, so file lines never
//   mix. A record that cannot be written is lost; Log still answers 1.
// - The file keeps within "LogFileLimitMB" and stops growing below the
//   free-space floor, with a last line (platform/bounded_log.h); both read
//   with the other settings.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "component/logger.h"
#include "platform/bounded_log.h"
#include "platform/syslog_sink.h"
#include "service/service_singleton.h"

namespace tovra {

inline constexpr std::uint32_t kDefaultLoggingLevel = 30;

class Logger final : public ServiceSingleton<ILogger> {
 public:
  // The system log of the service: ident "Tovra".
  static SyslogSink& SystemLog();

  explicit Logger(SyslogSink& sink = SystemLog());
  int Log(int type, int category, std::uint32_t event_id, int level, const char* text) override;

 private:
  void Initialize();

  SyslogSink& sink_;
  std::once_flag initialized_;
  std::string log_file_;  // empty: no file
  LogFileBounds bounds_;
  BoundedLogFile file_{true};
  std::uint32_t level_ = kDefaultLoggingLevel;
  std::mutex lock_;
};

}  // namespace tovra
