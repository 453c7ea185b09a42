/*
 * Logs a record as one openlog, syslog, closelog sequence under a process-wide lock, so that
 * writers with different idents cannot log under each other's.
 */
#include "platform/syslog_sink.h"

#include <climits>
#include <mutex>

namespace tovra {
namespace {
// openlog keeps one ident for the whole process.
std::mutex syslog_mutex;
}  // namespace

SyslogWriter::SyslogWriter(std::string ident, int options) : ident_(std::move(ident)), options_(options) {}

void SyslogWriter::Write(int priority, std::string_view text) {
  // The "%.*s" precision is an int, so a longer text is cut at INT_MAX bytes.
  const int length = text.size() > INT_MAX ? INT_MAX : static_cast<int>(text.size());
  std::lock_guard<std::mutex> lock(syslog_mutex);
  openlog(ident_.c_str(), options_, LOG_DAEMON);
  syslog(priority, "%.*s", length, text.data());
  closelog();
}

}  // namespace tovra
