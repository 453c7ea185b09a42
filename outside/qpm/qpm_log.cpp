#include "outside/qpm/qpm_log.h"

#include "component/logger.h"
#include "component/repository.h"
#include "platform/line_limit.h"

#include <arpa/inet.h>

namespace tovra::qpm {

namespace {

void Log(int type, std::uint32_t event, int level, const std::string& text) {
  void* out = nullptr;
  if (Repository::CreateInstance(CLSID_Logger, nullptr, ILogger::IID, &out) != REP_OK) return;
  auto* logger = static_cast<ILogger*>(out);
  logger->Log(type, 0, event, level, ("QPM: " + text).c_str());
  logger->Release();
}

}  // namespace

void LogError(const std::string& text) { Log(EVENTLOG_ERROR_TYPE, EVMSG_ERROR, 10, text); }

void LogStart(const std::string& text) { Log(EVENTLOG_INFORMATION_TYPE, EVMSG_INFORMATION, 10, text); }

void LogNote(const std::string& text) { Log(EVENTLOG_INFORMATION_TYPE, EVMSG_INFORMATION, 100, text); }

void LogReport(int type, int level, const std::string& text) {
  Log(type, type == EVENTLOG_ERROR_TYPE ? EVMSG_ERROR : EVMSG_INFORMATION, level, text);
}

namespace {

LineLimit& Limit() {
  static LineLimit limit;
  return limit;
}

// The reception lines' own: every sending ends with one, so a cause may
// write more of them in a minute than of the refusals.
LineLimit& ReceptionLimit() {
  static LineLimit limit(600);
  return limit;
}

}  // namespace

void LogLimited(int type, int level, std::string_view cause, std::uint64_t sender, const std::string& text) {
  // A refusal is the kind of line a hostile sender makes by the thousand: it
  // shares the refusals' tighter limit.
  LineLimit& limit = type == EVENTLOG_ERROR_TYPE ? Limit() : ReceptionLimit();
  const LineLimit::Verdict v = limit.Admit(cause, sender);
  if (v.write) LogReport(type, level, text + LineLimit::LeftOutText(v.left_out));
}

void LogRepeated(std::string_view cause, std::uint64_t sender, const std::string& text) {
  const LineLimit::Verdict v = Limit().Admit(cause, sender);
  if (v.write) LogError(text + LineLimit::LeftOutText(v.left_out));
}

void FlushRepeated() {
  Limit().Flush([](const std::string& cause, std::uint64_t left_out) {
    LogError(cause + ": " + std::to_string(left_out) + " more left out in the last minute");
  });
}

std::string AddressText(std::uint32_t address) {
  char text[INET_ADDRSTRLEN] = "?";
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

}  // namespace tovra::qpm
