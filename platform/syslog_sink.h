// Where the station's event-log records go: syslog(3), which journald
// collects. The sink is a seam so that tests can take the records instead.
//
// - A record's text is always data, never a format: "%s" in a text stays "%s".
// - SyslogWriter opens the log under its ident for one record and closes it
//   at once, so no connection is held between records.
#pragma once

#include <string>
#include <string_view>
#include <syslog.h>

namespace tovra {

class SyslogSink {
 public:
  virtual ~SyslogSink() = default;
  // priority: LOG_ERR, LOG_WARNING, LOG_INFO, ...
  virtual void Write(int priority, std::string_view text) = 0;
};

class SyslogWriter final : public SyslogSink {
 public:
  // options as openlog(3) takes them; the facility is LOG_DAEMON.
  explicit SyslogWriter(std::string ident, int options = LOG_PID);
  void Write(int priority, std::string_view text) override;

 private:
  std::string ident_;
  int options_;
};

}  // namespace tovra
